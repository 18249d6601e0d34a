// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/x_display.h"
#include "brenlow/brenlow_layout.h"
#include "quillet/quillet_layout.h"

// Where the benchmark clicks and what colours it waits for: the controls where the windows'
// own layout tables place them, in pixels of windows at their laid-out size (the display runs
// at 96 dpi, and its screen is big enough that neither window shrinks).

inline const Rgb OffGreen{0, 128, 0};
inline const Rgb OnGreen{0, 255, 0};
inline const Rgb MinimalBackground{0, 0, 128}; // as bench/minimal_window.cpp paints it

constexpr TwipsBox BrenlowOn = BrenlowLayout::cmdON;
constexpr TwipsBox BrenlowOff = BrenlowLayout::cmdOFF;
constexpr TwipsBox QuilletOn1 = QuilletLayout::cmdON(1);
constexpr TwipsBox QuilletOff1 = QuilletLayout::cmdOFF(1);
constexpr TwipsBox QuilletRefresh = QuilletLayout::cmdRefresh;
constexpr TwipsBox QuilletAllOff = QuilletLayout::cmdAllOff;
// The bare window's controls (bench/minimal_window.cpp): its early button where Brenlow has
// OFF; REFRESH, ALL OFF and the ON button they recolour where Quillet has them.
constexpr TwipsBox EarlyButton = BrenlowOff;
constexpr TwipsBox BareRefresh = QuilletRefresh;
constexpr TwipsBox BareAllOff = QuilletAllOff;
constexpr TwipsBox BareOn1 = QuilletOn1;

constexpr Point ClientSize(const TwipsSize &size)
{
    return {Twips(size.width), Twips(size.height)};
}
constexpr Point BrenlowClient = ClientSize(BrenlowLayout::Window);
constexpr Point QuilletClient = ClientSize(QuilletLayout::Window);
constexpr Point MinimalClient = QuilletClient; // the minimal window is Quillet's size
constexpr Point MinimalSwatch{10, 10};

constexpr Point Centre(const TwipsBox &box)
{
    return {TwipsCentre(box).x(), TwipsCentre(box).y()};
}

// Inside the button, left of its caption and clear of its bevel: only the background shows.
constexpr Point Swatch(const TwipsBox &box)
{
    return {Twips(box.left) + 6, Twips(box.top) + Twips(box.height) / 2};
}
