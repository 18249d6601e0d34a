// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/x_session.h"

// Where the benchmark clicks and what colours it waits for.

inline const Rgb OffGreen{0, 128, 0};
inline const Rgb OnGreen{0, 255, 0};
inline const Rgb MinimalBackground{0, 0, 128}; // as bench/minimal_window.cpp paints it

// Controls in twips, as the windows place them; 15 twips to a pixel.
struct TwipsBox {
    int left, top, width, height;
};
constexpr TwipsBox BrenlowOn{2640, 2310, 790, 560};
constexpr TwipsBox BrenlowOff{3720, 2310, 790, 560};
constexpr TwipsBox QuilletOn1{3720, 750, 790, 560};
constexpr TwipsBox QuilletRefresh{1560, 6720, 1920, 560};
constexpr TwipsBox QuilletAllOff{3720, 6720, 1920, 560};
// The bare Qt buttons: the stock one where Brenlow has ON, the early one where it has OFF.
constexpr TwipsBox BareButton = BrenlowOn;
constexpr TwipsBox FairButton = BrenlowOff;
constexpr Point BrenlowClient{472, 258};
constexpr Point QuilletClient{465, 590};
constexpr Point MinimalClient{465, 590};
constexpr Point MinimalSwatch{10, 10};

constexpr int Px(int twips)
{
    return (twips + 7) / 15;
}

constexpr Point Centre(const TwipsBox &box)
{
    return {Px(box.left) + Px(box.width) / 2, Px(box.top) + Px(box.height) / 2};
}

// Inside the button, left of its caption and clear of its bevel: only the background shows.
constexpr Point Swatch(const TwipsBox &box)
{
    return {Px(box.left) + 6, Px(box.top) + Px(box.height) / 2};
}
