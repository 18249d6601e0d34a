// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/first_paint.h"
#include "desktop/fonts.h"
#include "desktop/lazy_icon.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

void WriteSquare(const QString &path, int side, const QColor &colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// A control that counts the times it is drawn.
class DrawCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int drawn = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++drawn; }
};

} // namespace

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontFallbacks(); }

    // The icon names its files up front and reads one only when a size is asked for: the
    // files need not even exist yet when it is made.
    void iconDecodesEachSizeWhenFirstAsked_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("16, drawn") << 16 << QSize(16, 16) << QColor(Qt::red);
        QTest::newRow("32, drawn") << 32 << QSize(32, 32) << QColor(Qt::blue);
        QTest::newRow("24, from 32") << 24 << QSize(24, 24) << QColor(Qt::blue);
        QTest::newRow("12, from 16") << 12 << QSize(12, 12) << QColor(Qt::red);
        QTest::newRow("64, the largest, not enlarged") << 64 << QSize(32, 32) << QColor(Qt::blue);
    }

    void iconDecodesEachSizeWhenFirstAsked()
    {
        QFETCH(int, asked);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        QTemporaryDir dir;
        const QIcon icon = LazyIcon(dir.filePath(QStringLiteral("icon-%1.png")), {32, 16});
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
        WriteSquare(dir.filePath(QStringLiteral("icon-16.png")), 16, Qt::red);
        WriteSquare(dir.filePath(QStringLiteral("icon-32.png")), 32, Qt::blue);

        const QImage image = icon.pixmap(QSize(asked, asked)).toImage();
        QCOMPARE(image.size(), size);
        QCOMPARE(QColor(image.pixel(size.width() / 2, size.height() / 2)), colour);
    }

    // Preparing the first paint shows nothing and makes no native window: the desktop sees
    // the window only when it is shown, and it then shows what it would have shown anyway.
    void preparingTheFirstPaintShowsNothing()
    {
        QWidget window;
        window.resize(200, 100);
        auto *label = new QLabel(QStringLiteral("Serial Port Relay Controller"), &window);
        label->setFont(PointFont(QStringLiteral("MS Sans Serif"), 13.5, true));
        label->setGeometry(10, 10, 180, 30);
        auto *empty = new QLabel(&window);
        empty->setFont(PointFont(QStringLiteral("Comic Sans MS"), 9.75));
        empty->setGeometry(10, 50, 180, 20);
        const QImage before = window.grab().toImage();

        PrepareFirstPaint(window);

        QVERIFY(!window.isVisible());
        QVERIFY(!window.windowHandle());
        QVERIFY(!window.testAttribute(Qt::WA_WState_Created));
        QCOMPARE(label->text(), QStringLiteral("Serial Port Relay Controller"));
        QCOMPARE(empty->text(), QString());
        QCOMPARE(window.grab().toImage(), before);
    }

    // Wherever a control lies on the window, the preparation draws it, so that its fonts and
    // glyphs are loaded before the window shows.
    void preparingTheFirstPaintDrawsEveryControl_data()
    {
        QTest::addColumn<QRect>("place");
        QTest::newRow("top left") << QRect(0, 0, 40, 20);
        QTest::newRow("across rows drawn apart") << QRect(10, 20, 40, 40);
        QTest::newRow("the bottom right pixel") << QRect(159, 299, 1, 1);
        QTest::newRow("the whole window") << QRect(0, 0, 160, 300);
    }

    void preparingTheFirstPaintDrawsEveryControl()
    {
        QFETCH(QRect, place);
        QWidget window;
        window.resize(160, 300);
        auto *control = new DrawCounter(&window);
        control->setGeometry(place);

        PrepareFirstPaint(window);

        QVERIFY(control->drawn > 0);
    }
};

QTEST_MAIN(TestStartUp)
#include "tst_start_up.moc"
