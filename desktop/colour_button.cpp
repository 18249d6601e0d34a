// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/colour_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>

#include <array>

namespace {

constexpr int Bevel = 2;
const QColor DisabledText{0x60, 0x60, 0x60};

bool IsPressKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Select || key == Qt::Key_Return ||
           key == Qt::Key_Enter;
}

// The same key event as Space, the key the toolkit's buttons press and release on.
QKeyEvent AsSpace(const QKeyEvent &event)
{
    return QKeyEvent(event.type(), Qt::Key_Space, event.modifiers(), event.nativeScanCode(),
                     event.nativeVirtualKey(), event.nativeModifiers(), QStringLiteral(" "),
                     event.isAutoRepeat(), event.count(), event.device());
}

void FillEdge(QPainter &painter, const QColor &colour, std::initializer_list<QPointF> corners)
{
    painter.setBrush(colour);
    painter.drawPolygon(corners.begin(), int(corners.size()));
}

} // namespace

ColourButton::ColourButton(const QString &caption, const QColor &background, QWidget *parent)
    : QPushButton(caption, parent), m_background(background)
{
    setAutoDefault(false);
    setDefault(false);
    // Every pixel is painted here; what lies behind need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColourButton::setBackground(const QColor &background)
{
    // A refresh sets all ten ON buttons, most of them to the colour they already show.
    if (background == m_background)
        return;
    m_background = background;
    updateDescription();
    update();
}

void ColourButton::describeState(const QColor &on, const QColor &off)
{
    m_onColour = on;
    m_offColour = off;
    updateDescription();
}

void ColourButton::updateDescription()
{
    if (!m_onColour.isValid())
        return;
    const QString state = m_background == m_onColour    ? QStringLiteral("on")
                          : m_background == m_offColour ? QStringLiteral("off")
                                                        : QString();
    if (accessibleDescription() != state)
        setAccessibleDescription(state);
}

void ColourButton::paintEvent(QPaintEvent *)
{
    // Buttons of the same look share one drawn face, and a recolour is a copy of it: the
    // bevel's polygons and the caption's layout take longer than the copy, and a recolour is
    // what the operator waits for once the board has answered. So the look's key is its
    // numbers as they are, unformatted, and the font's own key is taken only when the font
    // changes: formatting them took as long as the copy.
    const qreal ratio = devicePixelRatioF();
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this);
    if (font() != m_keyFont || m_fontKey.isEmpty()) {
        m_keyFont = font();
        m_fontKey = m_keyFont.key();
    }
    const std::array<quint32, 6> look{m_background.rgba(),
                                      quint32(width()),
                                      quint32(height()),
                                      quint32(qRound(ratio * 1000)),
                                      quint32(isDown()) | quint32(hasFocus()) << 1 |
                                          quint32(isEnabled()) << 2 | quint32(underline) << 3,
                                      palette().color(QPalette::ButtonText).rgba()};
    const QString caption = text();
    QString key = QStringLiteral("ColourButton ");
    key.reserve(key.size() + qsizetype(look.size()) * 2 + m_fontKey.size() + caption.size() + 1);
    key.append(reinterpret_cast<const QChar *>(look.data()), qsizetype(look.size()) * 2);
    key += m_fontKey;
    key += QLatin1Char('\n');
    key += caption;
    QPixmap face;
    if (!QPixmapCache::find(key, &face)) {
        face = QPixmap(size() * ratio);
        face.setDevicePixelRatio(ratio);
        QPainter facePainter(&face);
        facePainter.setFont(font());
        facePainter.setLayoutDirection(layoutDirection());
        paintFace(facePainter, underline);
        facePainter.end();
        QPixmapCache::insert(key, face);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, face);
}

void ColourButton::paintFace(QPainter &painter, bool underline)
{
    painter.fillRect(rect(), m_background);

    // Raised: light above and left, dark below and right; pressed: dark all round, a shade
    // lighter below and right. The edges meet on the diagonals, the lower ones drawn first.
    // Each shade is taken to 8 bits a channel before the next is derived from it.
    const QColor dark(m_background.darker(200).rgb());
    const bool sunken = isDown();
    const QColor upper = sunken ? dark : QColor(m_background.lighter(150).rgb()).lighter(150);
    const QColor lower = sunken ? dark.lighter(150) : dark;
    const qreal w = width();
    const qreal h = height();
    const qreal b = Bevel;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    FillEdge(painter, lower, {{0, h}, {b, h - b}, {w - b, h - b}, {w, h}});
    FillEdge(painter, lower, {{w, 0}, {w, h}, {w - b, h - b}, {w - b, b}});
    FillEdge(painter, upper, {{0, 0}, {w, 0}, {w - b, b}, {b, b}});
    FillEdge(painter, upper, {{0, 0}, {b, b}, {b, h - b}, {0, h}});

    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect inside = rect().adjusted(Bevel, Bevel, -Bevel, -Bevel);
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (!underline)
        flags |= Qt::TextHideMnemonic;
    painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : DisabledText);
    painter.drawText(inside, flags, text());

    if (hasFocus()) {
        // One dotted pixel line just inside the bevel, each side's dots counted from its
        // top or left end.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine, Qt::FlatCap));
        const qreal l = inside.left(), t = inside.top(), r = inside.right(), bt = inside.bottom();
        painter.drawLine(QLineF(l, t, r - 1, t));
        painter.drawLine(QLineF(l, bt, r - 1, bt));
        painter.drawLine(QLineF(l, t, l, bt - 1));
        painter.drawLine(QLineF(r, t, r, bt - 1));
    }
}

template <typename Release> void ColourButton::clickThenRelease(Release release)
{
    const QPointer<ColourButton> guard(this);
    emit released();
    if (guard)
        emit clicked(false);
    if (!guard)
        return;
    // The toolkit's release puts the button up and repaints it; the click is done already.
    const QSignalBlocker quiet(this);
    release();
}

void ColourButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QKeyEvent space = AsSpace(*event);
        QPushButton::keyPressEvent(&space);
        event->setAccepted(space.isAccepted());
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ColourButton::keyReleaseEvent(QKeyEvent *event)
{
    if (IsPressKey(event->key()) && !event->isAutoRepeat() && isDown()) {
        QKeyEvent space = AsSpace(*event);
        clickThenRelease([&] { QPushButton::keyReleaseEvent(&space); });
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QKeyEvent space = AsSpace(*event);
        QPushButton::keyReleaseEvent(&space);
        event->setAccepted(space.isAccepted());
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void ColourButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isDown() && hitButton(event->position().toPoint())) {
        clickThenRelease([&] { QPushButton::mouseReleaseEvent(event); });
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}
