// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The windows are laid out in twips, 1/1440 inch: 15 to a logical pixel at 96 dots per inch.
constexpr int TwipsPerPixel = 15;

constexpr int Twips(int twips)
{
    return (twips >= 0 ? twips + TwipsPerPixel / 2 : twips - TwipsPerPixel / 2) / TwipsPerPixel;
}

// A control's place on its window, in twips, as the windows' layout tables hold it.
struct TwipsBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A window's client area, in twips.
struct TwipsSize {
    int width = 0;
    int height = 0;
};

inline QRect TwipsRect(int left, int top, int width, int height)
{
    return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

inline QRect TwipsRect(const TwipsBox &box)
{
    return TwipsRect(box.left, box.top, box.width, box.height);
}

inline QSize PixelSize(const TwipsSize &size)
{
    return {Twips(size.width), Twips(size.height)};
}

// Where a person clicks a control: its middle, in pixels of its window at the size it is laid
// out at (a window that desktop/screen_fit shrank has its controls elsewhere).
constexpr QPoint TwipsCentre(const TwipsBox &box)
{
    return {Twips(box.left) + Twips(box.width) / 2, Twips(box.top) + Twips(box.height) / 2};
}
