// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>

// The colours both windows are painted in. An ON button's background is the programs' only
// record of its relay's state: OffGreen while the relay is off, OnGreen while it is on.
namespace PanelColour {

inline constexpr QColor OffGreen{0, 128, 0};
inline constexpr QColor OnGreen{0, 255, 0};
inline constexpr QColor DarkRed{192, 0, 0};       // the OFF, ALL OFF and EXIT buttons
inline constexpr QColor Red{255, 0, 0};           // the titles and the warnings in the window
inline constexpr QColor White{255, 255, 255};     // the window and its labels
inline constexpr QColor LightGrey{192, 192, 192}; // the version line at the bottom

} // namespace PanelColour
