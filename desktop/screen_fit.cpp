// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/screen_fit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// What a window manager's frame adds, in device pixels: borders and a title bar, as the usual
// desktops draw them, unscaled by the toolkit's own scale factor. The offscreen platform has
// none.
constexpr QSize FrameReserveDevicePixels{16, 48};

// How long after the show the frame's first placement is looked at: a window manager places
// the frame once the window is mapped, after the event loop has started.
constexpr qint64 PlacementWatchMs = 3000;

QSize FrameReserve(const QWidget &window)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {0, 0};
    const qreal ratio = window.devicePixelRatioF();
    return {int(std::ceil(FrameReserveDevicePixels.width() / ratio)),
            int(std::ceil(FrameReserveDevicePixels.height() / ratio))};
}

QRect Scaled(const QRect &rect, qreal factor)
{
    const int left = int(std::lround(rect.left() * factor));
    const int top = int(std::lround(rect.top() * factor));
    const int right = int(std::lround((rect.left() + rect.width()) * factor));
    const int bottom = int(std::lround((rect.top() + rect.height()) * factor));
    return {left, top, right - left, bottom - top};
}

void Shrink(QWidget &window, qreal factor)
{
    for (QWidget *control : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        control->setGeometry(Scaled(control->geometry(), factor));
        QFont font = control->font();
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * factor);
        else if (font.pixelSize() > 0)
            font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
        control->setFont(font);
    }
    window.resize(Scaled(QRect(QPoint(), window.size()), factor).size());
}

// Moves the window's frame inside the available area, once, at its first placement. The watch
// is timed from the show, which comes after the port's settle, and ends at the window's first
// event past it: a timer of its own would wake a process that has nothing to do.
class PlacementGuard : public QObject
{
public:
    explicit PlacementGuard(QWidget &window) : QObject(&window), m_window(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || (event->type() != QEvent::Move && event->type() != QEvent::Show))
            return false;
        if (!m_shown.isValid()) {
            if (event->type() != QEvent::Show)
                return false;
            m_shown.start();
        }
        if (m_shown.hasExpired(PlacementWatchMs))
            stop();
        else
            QTimer::singleShot(0, this, [this] { check(); });
        return false;
    }

private:
    void check()
    {
        if (!m_window || !m_window->isVisible())
            return;
        const QScreen *screen = m_window->screen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const QRect frame = m_window->frameGeometry();
        if (available.contains(frame) || frame.width() > available.width() ||
            frame.height() > available.height())
            return;
        QPoint corner = frame.topLeft();
        corner.setX(
            std::clamp(corner.x(), available.left(), available.right() - frame.width() + 1));
        corner.setY(
            std::clamp(corner.y(), available.top(), available.bottom() - frame.height() + 1));
        m_window->move(corner);
        stop();
    }

    void stop()
    {
        if (m_window)
            m_window->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QElapsedTimer m_shown;
};

} // namespace

qreal FitFactor(QSize window, QSize frameReserve, QRect available)
{
    if (window.isEmpty())
        return 1;
    const qreal across = qreal(available.width() - frameReserve.width()) / window.width();
    const qreal down = qreal(available.height() - frameReserve.height()) / window.height();
    return std::clamp(std::min(across, down), 0.1, 1.0);
}

void FitToScreen(QWidget &window)
{
    if (const QScreen *screen = window.screen()) {
        const qreal factor =
            FitFactor(window.size(), FrameReserve(window), screen->availableGeometry());
        if (factor < 1)
            Shrink(window, factor);
    }
    new PlacementGuard(window);
}
