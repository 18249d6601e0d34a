// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/twips.h"

// Brenlow's window as laid out, in twips: frmBrenlow places its controls from here, and so
// the board tests, the benchmark and the scripts (through scripts/layout_points.cpp) find them.
namespace BrenlowLayout {

constexpr TwipsSize Window{7080, 3870};

constexpr TwipsBox Label3{1440, 120, 5175, 375};
constexpr TwipsBox cmdPulse{2400, 600, 2160, 675};
constexpr TwipsBox lblWait{2160, 1320, 2655, 495};
constexpr TwipsBox Label1{720, 1920, 5895, 255};
constexpr TwipsBox cmdON{2640, 2310, 790, 560};
constexpr TwipsBox cmdOFF{3720, 2310, 790, 560};
constexpr TwipsBox cmdExit{2640, 3000, 1920, 560};
constexpr TwipsBox Label4{1440, 3600, 4335, 240};

} // namespace BrenlowLayout
