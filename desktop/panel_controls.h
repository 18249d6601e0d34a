// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <optional>

class ColourButton;
class QLabel;
class QWidget;

// How both windows set up the controls they hold: each control is a member of its window,
// made a child of the window here, given its object name (the name tests find it by), its
// place in pixels (TwipsRect) and its look. No layout: the places are fixed, as on the panel
// the windows reproduce.

// What tells one label from another.
struct LabelLook {
    QColor background{};
    QColor text{};                           // invalid: the palette's text colour
    std::optional<QFont> font{};             // none: the window's font
    Qt::Alignment alignment = Qt::AlignLeft; // horizontal; the text always starts at the top
    bool wordWrap = false;
};

// A filled background in the given colour, on a window or a label.
void FillBackground(QWidget &widget, const QColor &colour);

// A label that shows its text as plain text: a channel's name from the setup file is never
// read as markup.
void SetUpLabel(QLabel &label, QWidget &window, const QString &name, const QString &caption,
                const QRect &place, const LabelLook &look);

// A colour button with the buttons' font.
void SetUpButton(ColourButton &button, QWidget &window, const QString &name, const QString &caption,
                 const QColor &background, const QRect &place);

// The object name of element index of a control array: "cmdON(3)".
QString IndexedName(const char *name, int index);
