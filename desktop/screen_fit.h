// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// The share of its laid-out size at which a window, with its frame, fits the available area
// of a screen: 1 when it fits as laid out, less when it must shrink (a high scale factor on
// a small screen). frameReserve is what the window manager's frame is expected to add.
qreal FitFactor(QSize window, QSize frameReserve, QRect available);

// A window laid out at a fixed size in twips, made to fit the screen it opens on before it
// is first shown: when it is too big there, it and its controls shrink by one factor, places
// and fonts alike, so that the layout keeps its proportions. Once shown, a window whose frame
// the system placed partly off that screen is moved inside it, once. Nothing changes on a
// screen where the window fits.
void FitToScreen(QWidget &window);
