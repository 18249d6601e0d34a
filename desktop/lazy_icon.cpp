// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/lazy_icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <map>

namespace {

class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine(const QString &pattern, const QList<int> &sizes)
        : m_pattern(pattern), m_sizes(sizes)
    {
        std::sort(m_sizes.begin(), m_sizes.end());
    }

    // The same image in every mode and state: the programs show it only as the window's icon.
    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (m_sizes.isEmpty() || size.isEmpty())
            return {};
        QPixmap image = decoded(fileSizeFor(size));
        if (image.width() > size.width() || image.height() > size.height())
            return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QPixmap image = decoded(fileSizeFor(rect.size() * ratio));
        painter->drawPixmap(rect, image);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(fileSizeFor(size), std::min(size.width(), size.height()));
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : m_sizes)
            sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine *clone() const override { return new LazyIconEngine(*this); }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }

private:
    // The smallest drawn size that covers the request, else the largest there is.
    int fileSizeFor(const QSize &size) const
    {
        const int wanted = std::max(size.width(), size.height());
        const auto covering = std::lower_bound(m_sizes.begin(), m_sizes.end(), wanted);
        return covering != m_sizes.end() ? *covering : m_sizes.last();
    }

    QPixmap decoded(int side)
    {
        auto found = m_decoded.find(side);
        if (found == m_decoded.end()) {
            // Told the format, the reader takes Qt's own PNG decoder; left to guess it from
            // the name, it loads every image format plugin there is (GIF, ICO, JPEG and
            // libjpeg) to ask each whether it reads PNG, 0.2 MiB that stay mapped.
            QImageReader reader(m_pattern.arg(side), "png");
            reader.setAutoDetectImageFormat(false);
            found = m_decoded.emplace(side, QPixmap::fromImage(reader.read())).first;
        }
        return found->second;
    }

    QString m_pattern;
    QList<int> m_sizes;
    std::map<int, QPixmap> m_decoded;
};

} // namespace

QIcon LazyIcon(const QString &pattern, const QList<int> &sizes)
{
    return QIcon(new LazyIconEngine(pattern, sizes));
}
