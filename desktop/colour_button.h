// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>

class QKeyEvent;
class QPainter;

// A push button that shows a settable background colour on any style; the windows keep a
// relay's state in the colour of its ON button and read it back from here.
//
// It paints itself: a flat fill with a two-pixel bevel (raised, sunk while pressed), a dotted
// focus rectangle and a grey caption when disabled, so a colour change is a repaint and
// nothing more. Space, Return and keypad Enter all press it, without its being anyone's
// default button. A click (press and release inside, by mouse or key) is handled before the
// toolkit repaints the released button, so that what the click does goes out first.
class ColourButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ColourButton(const QString &caption, const QColor &background,
                          QWidget *parent = nullptr);
    // No caption and no colour yet: for a window that holds its buttons as members and sets
    // them up in its constructor (SetUpButton).
    explicit ColourButton(QWidget *parent = nullptr) : ColourButton(QString(), QColor(), parent) {}

    void setBackground(const QColor &background);
    QColor background() const { return m_background; }

    // From now on the accessible description says "on" while the background is on and "off"
    // while it is off (empty for any other colour).
    void describeState(const QColor &on, const QColor &off);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Emits the click, then lets the toolkit's own release run with its signals held back.
    template <typename Release> void clickThenRelease(Release release);
    void updateDescription();
    void paintFace(QPainter &painter, bool underline);

    QColor m_background;
    QColor m_onColour;
    QColor m_offColour;
    // The font the face cache's key was last taken for, and its key.
    QFont m_keyFont;
    QString m_fontKey;
};
