// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

class QWidget;

// Does ahead of time, for a window that is not shown yet, what its first show and paint would
// otherwise do while the operator waits: polishes it, decodes its icon's images, and loads
// the fonts and glyphs of every caption by drawing the window once off screen. The programs
// run it in the start-up wait, which the board needs anyway. The native window is still made
// and shown only afterwards, as before: nothing on the desktop sees the window any earlier.
void PrepareFirstPaint(QWidget &window);
