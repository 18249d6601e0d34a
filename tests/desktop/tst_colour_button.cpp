// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/colour_button.h"
#include "desktop/fonts.h"
#include "desktop/twips.h"
#include "quillet/quillet_layout.h"
#include "tests/support/event_watch.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// A shown button of an ON button's size, in the windows' font.
struct ShownButton {
    // Starts in the dark green of the "off green" row, so a button nobody has recoloured shows a
    // raised top bevel of 0x21, 0xff, 0x21.
    ColourButton button{QStringLiteral("ON"), QColor(0, 128, 0)};

    // Font and size are set before show(), so the button is never shown without them. Exposure
    // comes later through the event loop: tests that send input wait for it first, while tests
    // that only grab() need not, since grab() renders the widget itself.
    ShownButton()
    {
        button.setFont(PointFont(QStringLiteral("MS Sans Serif"), 13.5, true));
        button.resize(TwipsRect(QuilletLayout::cmdON(1)).size());
        button.show();
    }

    // Renders the button anew on each call, so it gives the present look and not what the screen
    // last showed. That rendering is itself a paint, so a test that counts paints must finish
    // counting before it calls this.
    QRgb pixel(const QPoint &at) { return button.grab().toImage().pixel(at); }
};

// Something done to a shown button after its first paint.
using ButtonChange = std::function<void(ColourButton &)>;

} // namespace

// Lets a ButtonChange travel through QVariant, as addColumn and QFETCH need. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ButtonChange)

class TestColourButton : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test, so the fallbacks are in place before any button
    // asks for MS Sans Serif.
    void initTestCase() { InstallFontFallbacks(); }

    // The colours a button shows, raised and pressed: the fill, and the middle of its top and
    // bottom bevel rows, as the panels have always looked.
    void showsItsColourOnAnyStyle_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        // Raised, the bottom row is half the fill, rounded down: 128 gives 0x40, and 255 gives
        // 0x7f in the rows below.
        QTest::newRow("off green")
            << QColor(0, 128, 0) << false << QColor(0x21, 0xff, 0x21) << QColor(0, 0x40, 0);
        QTest::newRow("on green") << QColor(0, 255, 0) << false << QColor(0xfe, 0xff, 0xfe)
                                  << QColor(0, 0x7f, 0);
        QTest::newRow("running red")
            << QColor(255, 0, 0) << false << QColor(0xff, 0xfe, 0xfe) << QColor(0x7f, 0, 0);
        // Pressed, the top row is the one at half the fill, 192 to 0x60, and the bottom row is
        // three quarters of it, 192 to 0x90.
        QTest::newRow("dark red, pressed")
            << QColor(192, 0, 0) << true << QColor(0x60, 0, 0) << QColor(0x90, 0, 0);
    }

    void showsItsColourOnAnyStyle()
    {
        QFETCH(QColor, background);
        QFETCH(bool, pressed);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        ShownButton shown;
        shown.button.setBackground(background);
        shown.button.setDown(pressed);
        const QImage image = shown.button.grab().toImage();
        const int middle = image.width() / 2;
        // Four pixels in from the left edge is past the bevel and still in the plain fill, away
        // from the middle of the face.
        QCOMPARE(QColor(image.pixel(4, image.height() / 2)), background);
        QCOMPARE(QColor(image.pixel(middle, 0)), top);
        QCOMPARE(QColor(image.pixel(middle, image.height() - 1)), bottom);
    }

    // A dialog's default button is clicked by Enter pressed elsewhere in the dialog; this button
    // is to answer Enter only when it gets the key itself.
    void isNobodysDefault()
    {
        ColourButton button(QStringLiteral("ON"), QColor(0, 128, 0));
        QVERIFY(!button.isDefault());
        QVERIFY(!button.autoDefault());
    }

    // What is a click and what is not, by mouse.
    void mouseClick_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("clicks");
        // These points depend on the size taken from cmdON(1): the first two must stay within the
        // button and x = 200 beyond its right edge if that layout changes.
        const QPoint inside(20, 15), alsoInside(40, 30), outside(200, 15);
        QTest::newRow("press and release inside") << inside << inside << true << 1;
        QTest::newRow("released elsewhere inside") << inside << alsoInside << true << 1;
        QTest::newRow("released outside") << inside << outside << true << 0;
        QTest::newRow("disabled") << inside << inside << false << 0;
    }

    void mouseClick()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(bool, enabled);
        QFETCH(int, clicks);
        ShownButton shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.button));
        shown.button.setEnabled(enabled);
        QSignalSpy clicked(&shown.button, &QAbstractButton::clicked);
        // Press and release are sent apart with no move between them, so the release point alone
        // decides whether the press becomes a click.
        QTest::mousePress(&shown.button, Qt::LeftButton, {}, press);
        QTest::mouseRelease(&shown.button, Qt::LeftButton, {}, release);
        QCOMPARE(clicked.size(), clicks);
        // Holds for every row: a release outside must also let the button up, though it clicks
        // nothing.
        QVERIFY(!shown.button.isDown());
    }

    // Space, Return and keypad Enter each press the button and click it on release.
    void keyClick_data()
    {
        QTest::addColumn<int>("key");
        // Key and modifiers are carried as plain ints and cast back to their Qt types in
        // keyClick().
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void keyClick()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ShownButton shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.button));
        QSignalSpy clicked(&shown.button, &QAbstractButton::clicked);
        QTest::keyPress(&shown.button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(shown.button.isDown());
        QCOMPARE(clicked.size(), 0);
        QTest::keyRelease(&shown.button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.size(), 1);
        QVERIFY(!shown.button.isDown());

        // A disabled button takes no keys at all.
        shown.button.setEnabled(false);
        // QTest::keyClick sends a press and a release, and each one refused gives this warning. An
        // ignored message that never comes fails the test, so the two calls also check that both
        // events were refused.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, "Keyboard event not accepted by receiving widget");
        QTest::keyClick(&shown.button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Still the one click from before the button was disabled.
        QCOMPARE(clicked.size(), 1);
    }

    // What the click does comes before the toolkit repaints the released button; the button
    // is still repainted up afterwards.
    void clickActsBeforeTheReleasedButtonIsRepainted_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("mouse") << false;
        QTest::newRow("Space") << true;
    }

    void clickActsBeforeTheReleasedButtonIsRepainted()
    {
        QFETCH(bool, byKey);
        ShownButton shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.button));
        int paints = 0;
        // Counts from after the exposure; only the difference from paintsWhenPressed matters, not
        // the total.
        const EventWatch watch(&shown.button, QEvent::Paint, [&] { ++paints; });
        const QPoint inside(20, 15);
        if (byKey)
            QTest::keyPress(&shown.button, Qt::Key_Space);
        else
            QTest::mousePress(&shown.button, Qt::LeftButton, {}, inside);
        QVERIFY(shown.button.isDown());
        const int paintsWhenPressed = paints;
        // No paint count can be -1, so a click that never comes fails the comparison below.
        int paintsAtClick = -1;
        // Runs directly inside the delivery of the release, so it copies the count as it stands at
        // the click; a repaint made before the signal would already have raised it.
        connect(&shown.button, &QAbstractButton::clicked, this, [&] { paintsAtClick = paints; });

        if (byKey)
            QTest::keyRelease(&shown.button, Qt::Key_Space);
        else
            QTest::mouseRelease(&shown.button, Qt::LeftButton, {}, inside);

        QCOMPARE(paintsAtClick, paintsWhenPressed);
        // The repaint may still be waiting in the event loop, so this keeps handling events until
        // it comes or the time runs out.
        QTRY_VERIFY(paints > paintsWhenPressed);
        QVERIFY(!shown.button.isDown());
        QCOMPARE(QColor(shown.pixel({shown.button.width() / 2, 0})), QColor(0x21, 0xff, 0x21));
    }

    // Drawn faces are shared and kept: a button whose font, caption, size or state changed
    // after it was painted shows what it is now, the face a button made that way shows.
    void showsWhatItIsNowAfterAChange_data()
    {
        QTest::addColumn<ButtonChange>("change");
        QTest::newRow("font") << ButtonChange([](ColourButton &b) {
            b.setFont(PointFont(QStringLiteral("MS Sans Serif"), 9.75, false));
        });
        QTest::newRow("caption") << ButtonChange(
            [](ColourButton &b) { b.setText(QStringLiteral("OFF")); });
        QTest::newRow("size") << ButtonChange(
            [](ColourButton &b) { b.resize(b.size() + QSize(8, 4)); });
        QTest::newRow("disabled") << ButtonChange([](ColourButton &b) { b.setEnabled(false); });
        QTest::newRow("colour") << ButtonChange(
            [](ColourButton &b) { b.setBackground(QColor(0, 255, 0)); });
    }

    void showsWhatItIsNowAfterAChange()
    {
        QFETCH(ButtonChange, change);
        ShownButton changed;
        // Grabbing here makes the button draw its old face first, so a face wrongly kept would
        // show up after the change.
        const QImage before = changed.button.grab().toImage();
        change(changed.button);
        // Starts out the same as the first button but is changed before it is grabbed, so its
        // image is the reference.
        ShownButton fresh;
        change(fresh.button);
        const QImage expected = fresh.button.grab().toImage();
        // Without a visible difference, the comparison below would pass even for a stale face.
        QVERIFY(expected != before);
        QCOMPARE(changed.button.grab().toImage(), expected);
    }

    // The description is empty until describeState() names the two colours; after that it follows
    // each setBackground(). A colour that is neither of the two, such as red, empties it, and
    // going back to the off colour brings "off" back without a second describeState().
    void describesTheStateItShows()
    {
        const QColor on(0, 255, 0), off(0, 128, 0);
        ColourButton button(QStringLiteral("ON"), off);
        QCOMPARE(button.accessibleDescription(), QString());
        button.describeState(on, off);
        QCOMPARE(button.accessibleDescription(), QStringLiteral("off"));
        button.setBackground(on);
        QCOMPARE(button.accessibleDescription(), QStringLiteral("on"));
        button.setBackground(QColor(255, 0, 0));
        QCOMPARE(button.accessibleDescription(), QString());
        button.setBackground(off);
        QCOMPARE(button.accessibleDescription(), QStringLiteral("off"));
    }
};

// Supplies a main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestColourButton)
#include "tst_colour_button.moc"
