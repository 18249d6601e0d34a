// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

class QWidget;

// What a window's ON buttons show, one character a relay in the board's order: '1' on (the
// bright green), '0' off (the dark green), '?' any other colour or no such button. Quillet
// gives ten characters, "1000000000" for relay 1 alone on; Brenlow one, for relay 1.
QString ShownRelays(const QWidget &window);
