// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/first_paint.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {

// Rows of the window drawn at a time: a band of Quillet's width is 58 KiB.
constexpr int BandHeight = 32;

} // namespace

void PrepareFirstPaint(QWidget &window)
{
    window.ensurePolished();

    // The icon's images, which the native window takes when it is made at show().
    const QIcon icon = window.windowIcon();
    for (const QSize &size : icon.availableSizes())
        (void)icon.pixmap(size);

    // The window is drawn a band at a time into one band's image: the same fonts, glyphs and
    // button faces are loaded as by a drawing of the whole window, whose image would be as
    // large as the window's backing store (1 MiB for Quillet's) and most of the process's
    // peak memory at this point.
    const qreal ratio = window.devicePixelRatioF();
    const int band = std::min(window.height(), BandHeight);
    QImage scratch(QSize(window.width(), band) * ratio, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    for (int top = 0; top < window.height(); top += band)
        window.render(&scratch, QPoint(), QRegion(0, top, window.width(), band));

    // Labels that are empty now show figures later (the relays' states, the countdown); their
    // fonts are loaded too.
    QPainter painter(&scratch);
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text().isEmpty()) {
            painter.setFont(label->font());
            painter.drawText(QRect(QPoint(), label->size().boundedTo(QSize(window.width(), band))),
                             Qt::AlignCenter, QStringLiteral("- 0123456789"));
        }
    }
}
