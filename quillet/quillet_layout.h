// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/twips.h"
#include "link/protocol.h"

#include <cstddef>
#include <iterator>

// Quillet's window as laid out, in twips: frmRelaySwitcher places its controls from here, and
// so the board tests, the benchmark and the scripts (through scripts/layout_points.cpp) find
// them.
namespace QuilletLayout {

// Where a channel's buttons come in the tab order.
enum class Tab {
    BeforeAllOff, // ON, then OFF, in channel order before ALL OFF, REFRESH and EXIT
    AfterExit,    // OFF, then ON, in channel order after EXIT
};

struct RowPlace {
    int buttonTop;
    int labelLeft;
    int labelTop;
    int labelWidth;
    Tab tab;
};

// Channel 1 first: one row per relay. The order the panel has always tabbed in, which
// operators rely on, puts channels 9 and 10 after EXIT, and OFF before ON there.
constexpr RowPlace Rows[] = {
    {750, 195, 840, 3400, Tab::BeforeAllOff},   {1335, 200, 1450, 3400, Tab::BeforeAllOff},
    {1935, 200, 2040, 3400, Tab::BeforeAllOff}, {2520, 200, 2630, 3400, Tab::BeforeAllOff},
    {3105, 200, 3220, 3400, Tab::BeforeAllOff}, {3705, 200, 3810, 3400, Tab::BeforeAllOff},
    {4290, 200, 4400, 3400, Tab::BeforeAllOff}, {4875, 200, 4990, 3400, Tab::BeforeAllOff},
    {5445, 200, 5555, 3400, Tab::AfterExit},    {6030, 195, 6120, 3405, Tab::AfterExit},
};
static_assert(std::size(Rows) == protocol::RelayCount, "one layout row per relay");

constexpr const RowPlace &Row(int relay)
{
    return Rows[std::size_t(relay - 1)];
}

// Channel relay's controls, relay 1 to RelayCount.
constexpr TwipsBox lblRelay(int relay)
{
    return {Row(relay).labelLeft, Row(relay).labelTop, Row(relay).labelWidth, 255};
}
constexpr TwipsBox cmdON(int relay)
{
    return {3720, Row(relay).buttonTop, 790, 560};
}
constexpr TwipsBox cmdOFF(int relay)
{
    return {4800, Row(relay).buttonTop, 790, 560};
}

// The top of REFRESH and ALL OFF, below the last row; the controls under them, and the
// window's height, are placed from it.
constexpr int BelowRows = 6720;

constexpr TwipsSize Window{6975, BelowRows + 2130};

constexpr TwipsBox Label3{240, 0, 6495, 375};
constexpr TwipsBox Label1{960, 360, 4575, 255};
constexpr TwipsBox cmdRefresh{1560, BelowRows, 1920, 560};
constexpr TwipsBox cmdAllOff{3720, BelowRows, 1920, 560};
constexpr TwipsBox Label2{2040, BelowRows + 675, 855, 300};
constexpr TwipsBox lblStatus{2925, BelowRows + 675, 2055, 300};
constexpr TwipsBox cmdExit{2280, BelowRows + 1080, 1920, 560};
constexpr TwipsBox Label4{-240, BelowRows + 1800, 7935, 240};

} // namespace QuilletLayout
