// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/panel_controls.h"

#include "desktop/colour_button.h"
#include "desktop/fonts.h"

#include <QLabel>
#include <QPalette>

// Gives controls their parent, name, place and look. Both set-up functions go through Place first
// and then add what is particular to a label or a button; colours travel through the widget's
// palette, which is copied, changed in one role and set again, so the other roles survive.
void FillBackground(QWidget &widget, const QColor &colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    // A child widget does not paint its Window colour by itself; without this the parent would
    // show through.
    widget.setAutoFillBackground(true);
}

namespace {

void Place(QWidget &control, QWidget &window, const QString &name, const QRect &place)
{
    // The parent comes first because the geometry is relative to it, and because a label without a
    // font of its own takes the window's.
    control.setParent(&window);
    control.setObjectName(name);
    control.setGeometry(place);
}

} // namespace

void SetUpLabel(QLabel &label, QWidget &window, const QString &name, const QString &caption,
                const QRect &place, const LabelLook &look)
{
    Place(label, window, name, place);
    label.setTextFormat(Qt::PlainText);
    label.setText(caption);
    if (look.font)
        label.setFont(*look.font);
    label.setAlignment(look.alignment | Qt::AlignTop);
    label.setWordWrap(look.wordWrap);
    FillBackground(label, look.background);
    if (look.text.isValid()) {
        // Read again after FillBackground, so that the background just set is kept.
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, look.text);
        label.setPalette(palette);
    }
}

void SetUpButton(ColourButton &button, QWidget &window, const QString &name, const QString &caption,
                 const QColor &background, const QRect &place)
{
    Place(button, window, name, place);
    button.setText(caption);
    button.setBackground(background);
    button.setFont(PanelButtonFont());
}

QString IndexedName(const char *name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}
