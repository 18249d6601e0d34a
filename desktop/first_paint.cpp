// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/first_paint.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

void PrepareFirstPaint(QWidget &window)
{
    window.ensurePolished();

    // The icon's images, which the native window takes when it is made at show().
    const QIcon icon = window.windowIcon();
    for (const QSize &size : icon.availableSizes())
        (void)icon.pixmap(size);

    // The window drawn once off the screen loads the fonts, glyphs and button faces that its
    // first paint would otherwise load while the operator waits.
    const qreal ratio = window.devicePixelRatioF();
    QImage scratch(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    window.render(&scratch);

    // Labels that are empty now show figures later (the relays' states, the countdown); their
    // fonts are loaded too.
    QPainter painter(&scratch);
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text().isEmpty()) {
            painter.setFont(label->font());
            painter.drawText(QRect(QPoint(), label->size()), Qt::AlignCenter,
                             QStringLiteral("- 0123456789"));
        }
    }
}
