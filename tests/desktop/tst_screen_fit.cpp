// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// A window fits its screen: the factor it shrinks by, the shrinking itself (places and fonts
// alike), and the move of a frame placed partly off the screen. On the offscreen platform,
// whose windows have no frame; tests/desktop/window-fits.sh runs
// the real programs under X with a window manager.

#include "brenlow/brenlow_layout.h"
#include "desktop/screen_fit.h"
#include "desktop/twips.h"
#include "link/link_timing.h"
#include "quillet/quillet_layout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

// The windows' client areas as laid out.
const QSize Quillet = PixelSize(QuilletLayout::Window);
const QSize Brenlow = PixelSize(BrenlowLayout::Window);

} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void factor_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("reserve");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<qreal>("factor");
        const QRect screen(0, 0, 640, 512); // 1280x1024 at a scale factor of 2
        QTest::newRow("fits as laid out") << QSize(465, 300) << QSize(8, 24) << screen << 1.0;
        QTest::newRow("exactly fits with its frame")
            << QSize(632, 488) << QSize(8, 24) << screen << 1.0;
        QTest::newRow("too tall: the height decides")
            << Quillet << QSize(8, 24) << screen << 488.0 / Quillet.height();
        const QSize doubleWidth(2 * Brenlow.width(), Brenlow.height());
        QTest::newRow("too wide: the width decides")
            << doubleWidth << QSize(8, 24) << screen << 632.0 / doubleWidth.width();
        QTest::newRow("a panel's share of the screen counts")
            << Quillet << QSize(0, 0) << QRect(0, 40, 640, 472) << 472.0 / Quillet.height();
    }

    void factor()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, reserve);
        QFETCH(QRect, available);
        QFETCH(qreal, factor);
        QCOMPARE(FitFactor(window, reserve, available), factor);
    }

    // Twice as tall as the screen: everything halves, fonts included.
    void tooBigShrinksInProportion()
    {
        const int height = QGuiApplication::primaryScreen()->availableGeometry().height();
        QWidget window;
        window.resize(400, 2 * height);
        QLabel control(QStringLiteral("EXIT"), &window);
        control.setGeometry(100, height, 200, 300);
        QFont font = control.font();
        font.setPointSizeF(12);
        control.setFont(font);

        FitToScreen(window);
        QCOMPARE(window.size(), QSize(200, height));
        QCOMPARE(control.geometry(), QRect(50, height / 2, 100, 150));
        QCOMPARE(control.font().pointSizeF(), 6.0);
    }

    void fittingWindowIsLeftAsItIs()
    {
        QWidget window;
        window.resize(Quillet);
        QLabel control(QStringLiteral("ON"), &window);
        const QRect on = TwipsRect(QuilletLayout::cmdON(1));
        control.setGeometry(on);
        const qreal points = control.font().pointSizeF();

        FitToScreen(window);
        QCOMPARE(window.size(), Quillet);
        QCOMPARE(control.geometry(), on);
        QCOMPARE(control.font().pointSizeF(), points);
    }

    // Placed with its bottom-right part off the screen: moved inside it, as near as it can;
    // also when the window shows only after the port's settle, as the programs' do.
    void framePlacedPartlyOffIsMovedOnScreen_data()
    {
        QTest::addColumn<int>("beforeShowMs");
        QTest::newRow("shown at once") << 0;
        QTest::newRow("shown after the settle") << int(SettleMs * 1.1);
    }

    void framePlacedPartlyOffIsMovedOnScreen()
    {
        QFETCH(int, beforeShowMs);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        window.resize(300, 200);
        window.move(available.right() - 100, available.bottom() - 100);
        FitToScreen(window);
        QTest::qWait(beforeShowMs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY2(available.contains(window.frameGeometry()),
                     qPrintable(QStringLiteral("frame at %1,%2")
                                    .arg(window.frameGeometry().x())
                                    .arg(window.frameGeometry().y())));
        QCOMPARE(window.frameGeometry().bottomRight(), available.bottomRight());
    }
};

QTEST_MAIN(TestScreenFit)
#include "tst_screen_fit.moc"
