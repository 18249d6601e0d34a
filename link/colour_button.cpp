// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "colour_button.h"

ColourButton::ColourButton(const QString &caption, const QColor &background, QWidget *parent)
    : QPushButton(caption, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setBackground(background);
}

void ColourButton::setBackground(const QColor &background)
{
    // A refresh sets all ten ON buttons; a style sheet is parsed and the button repolished
    // and repainted on every call, which costs more than the status query's line time.
    if (background == m_background && !styleSheet().isEmpty())
        return;
    m_background = background;
    // Many styles draw buttons from their own pixmaps and ignore the palette; a style sheet
    // shows the colour everywhere. The bevel keeps it looking like a button.
    const QColor light = background.lighter(150);
    const QColor dark = background.darker(200);
    setStyleSheet(QStringLiteral(
        "QPushButton { background-color: %1; border: 2px outset %2; border-right-color: %3;"
        " border-bottom-color: %3; }"
        "QPushButton:pressed { border-style: inset; border-color: %3; }"
        "QPushButton:focus { outline: 1px dotted black; }"
        "QPushButton:disabled { color: #606060; }")
                      .arg(background.name(), light.name(), dark.name()));
}
