// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QPushButton>

// A push button that shows a settable background colour on any style; the windows keep a
// relay's state in the colour of its ON button and read it back from here.
class ColourButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ColourButton(const QString &caption, const QColor &background, QWidget *parent = nullptr);

    void setBackground(const QColor &background);
    QColor background() const { return m_background; }

private:
    QColor m_background;
};
