// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "brenlow/frm_brenlow.h"
#include "brenlow_version.h"
#include "desktop/fonts.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_port.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// The exact lines the board is expected to receive, relay number in two digits. Tests compare them
// with received(), which keeps the order and any repeats, so a line sent twice or not at all fails
// a test.
const QString On = QStringLiteral("RELAY 01 ON");
const QString Off = QStringLiteral("RELAY 01 OFF");
// The port number is part of the text, so a test that expects this warning must have its setup on
// port 4.
const QString NotFound = QStringLiteral("Serial Device on COM 4 Not Found!");

// Goes through Qt's mouse events rather than calling the button's click(), so a disabled button
// ignores it as it would a real mouse. cycle() depends on that.
void click(QPushButton &button)
{
    QTest::mouseClick(&button, Qt::LeftButton);
}

// Data rows carry plain button names, as their columns hold text. A name that is none of the three
// compared here gives cmdExit, so a new button needs its own branch before a row can name it.
QPushButton &buttonNamed(frmBrenlow &window, const QString &name)
{
    if (name == QLatin1String("cmdON"))
        return window.cmdON;
    if (name == QLatin1String("cmdOFF"))
        return window.cmdOFF;
    if (name == QLatin1String("cmdPulse"))
        return window.cmdPulse;
    return window.cmdExit;
}

// The state Off: what start-up and the end of every cycle leave.
void verifyIdle(frmBrenlow &window, const QColor &onColour = frmBrenlow::OffGreen)
{
    // Only the ON button's colour tells relay 1 on from relay 1 off outside a cycle. Callers that
    // leave it on therefore pass OnGreen, and everything below holds in both states. A check that
    // fails in here returns from this helper alone: the test is marked failed, but the caller runs
    // on.
    QCOMPARE(window.cmdON.background(), onColour);
    QCOMPARE(window.cmdPulse.background(), QColor(192, 192, 0));
    QVERIFY(window.cmdPulse.isEnabled());
    QVERIFY(window.cmdON.isEnabled());
    QVERIFY(window.cmdOFF.isEnabled());
    QVERIFY(window.cmdExit.isEnabled());
    QVERIFY(!window.Timer1.isActive());
    QVERIFY(!window.Timer2.isActive());
    // Stopping a QTimer leaves its interval as it was, so the 0 shows that the end of a cycle also
    // clears the intervals. A timer never started has interval 0 as well, so the same check serves
    // right after start-up.
    QCOMPARE(window.Timer1.interval(), 0);
    QCOMPARE(window.Timer2.interval(), 0);
    QCOMPARE(window.lblWait.text(), QString());
}

} // namespace

// Tests of the window's looks build frmBrenlow on a FakePlatform and open no port. Tests of
// behaviour use a ProgramRun, which joins the window to a scratch folder, an emulated board and a
// fake platform, and they compare three things: what the window shows, what lines the board
// received and what messages the platform was given. Qt Test runs each slot once for every row of
// the slot of the same name ending in _data, and each row builds its own window, so no state
// passes from one to the next.
class TestBrenlow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so that the fallbacks are in place before any window is
    // built.
    void initTestCase() { InstallFontFallbacks(); }

    void loadBringsThePortUpBeforeTheWindowShows()
    {
        ProgramRun s(SetupVariant::Brenlow);
        // The number in the setup file and the number the emulator is started on have to agree, or
        // Load() would look for the board on another port.
        s.folder.writeBrenlowSetup(4);
        QVERIFY(s.folder.startEmulator(4));
        QVERIFY(s.brenlow().Load());
        QVERIFY(!s.brenlow().isVisible());
        QVERIFY(s.brenlow().MSComm1.PortOpen());
        QVERIFY(s.board().waitForOpen(1000));
        QVERIFY(s.platform.messages.isEmpty());
        QVERIFY(!s.platform.ended);
        // The settle wait ran to its end.
        QVERIFY(s.platform.tickReadings.size() >= 2);
        // The wait is measured by the clock readings Load() took from the platform: the last must
        // be more than 3000 after the first. The size check before it matters, as first() and
        // last() may not be called on an empty list, and a single reading spans no time.
        QVERIFY(s.platform.tickReadings.last() - s.platform.tickReadings.first() > 3000);
        verifyIdle(s.brenlow());
    }

    // The window starts showing relay 1 off. An open that reset the board made it so. After
    // one that could not have (HUPCL clear at the last close, so DTR stayed up), relay 1 holds
    // what it was switched to, perhaps by another program: once the settle is over Brenlow
    // asks the board and shows relay 1 as reported, and switches it off only when the board
    // does not answer.
    void startShowsRelay1AsTheBoardHasIt_data()
    {
        QTest::addColumn<bool>("hangUpOnClose");
        QTest::addColumn<bool>("silent"); // the board never answers STATUS
        QTest::addColumn<bool>("onBefore");
        QTest::addColumn<QStringList>("sent"); // "STATUS+": one or more
        QTest::addColumn<bool>("onAfter");     // as the window shows it, and at a board not reset
        // Relay 1 is on beforehand, yet nothing may be sent and the window must show it off: after
        // an open that resets the board, off is taken as given and no STATUS goes out.
        QTest::newRow("the open reset the board")
            << true << false << true << QStringList{} << false;
        // One STATUS and nothing else: the answer alone turns the button to the on colour, and no
        // command disturbs the relay.
        QTest::newRow("the open could not reset it, relay 1 on")
            << false << false << true << QStringList{"STATUS"} << true;
        QTest::newRow("the open could not reset it, relay 1 off")
            << false << false << false << QStringList{"STATUS"} << false;
        // With no answer the state stays unknown, so the OFF command follows the unanswered
        // STATUS. This board is silent only in its replies; it still carries out the command,
        // which is why the relay is expected off at the board too.
        QTest::newRow("the open could not reset it, the board does not answer")
            << false << true << true << QStringList{"STATUS+", Off} << false;
    }

    void startShowsRelay1AsTheBoardHasIt()
    {
        QFETCH(bool, hangUpOnClose);
        QFETCH(bool, silent);
        QFETCH(bool, onBefore);
        QFETCH(QStringList, sent);
        QFETCH(bool, onAfter);
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.silent = silent;
        ProgramRun s(SetupVariant::Brenlow, options);
        s.folder.writeBrenlowSetup(4);
        QVERIFY(s.folder.startEmulator(4));
        s.board().setRelay(1, onBefore);
        // Both the relay and the hang-up setting stand for what an earlier program left behind, so
        // they must be in place before load() opens the port. Set afterwards, they could not
        // affect how that open is judged.
        QVERIFY(SetPortHangUpOnClose(s.board().devicePath(), hangUpOnClose));
        QVERIFY(s.load(false));
        // Taken once, so that the list matched and the list printed on a failure are the same.
        const QStringList received = s.received();
        QVERIFY2(LinesMatch(sent, received), qPrintable(received.join(QLatin1Char('|'))));
        // The quick board's reset keeps its relays; the window trusts the reset all the same.
        if (!hangUpOnClose)
            QCOMPARE(s.boardOn(1), onAfter);
        QVERIFY(s.platform.messages.isEmpty());
        verifyIdle(s.brenlow(), onAfter ? frmBrenlow::OnGreen : frmBrenlow::OffGreen);
    }

    void geometry_data()
    {
        // Positions and sizes are in twips, as x, y, width, height. The test turns them into
        // pixels.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Label3") << "Label3" << QRect(1440, 120, 5175, 375);
        QTest::newRow("cmdPulse") << "cmdPulse" << QRect(2400, 600, 2160, 675);
        QTest::newRow("lblWait") << "lblWait" << QRect(2160, 1320, 2655, 495);
        QTest::newRow("Label1") << "Label1" << QRect(720, 1920, 5895, 255);
        QTest::newRow("cmdON") << "cmdON" << QRect(2640, 2310, 790, 560);
        QTest::newRow("cmdOFF") << "cmdOFF" << QRect(3720, 2310, 790, 560);
        QTest::newRow("cmdExit") << "cmdExit" << QRect(2640, 3000, 1920, 560);
        QTest::newRow("Label4") << "Label4" << QRect(1440, 3600, 4335, 240);
    }

    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        FakePlatform platform;
        frmBrenlow window(platform);
        // Found by object name, so the names in the rows are part of what is tested: a renamed
        // control fails here even if it sits in the right place.
        const auto *control = window.findChild<QWidget *>(name);
        QVERIFY(control);
        // A twip is 1/1440 inch, which at 96 pixels to the inch makes 15 to a pixel. Label3's
        // 1440, 120, 5175, 375 become 96, 8, 345, 25. Not all divide evenly: cmdON's width of 790
        // gives 52.67 and rounds to 53, its height of 560 gives 37.33 and rounds to 37. Each of
        // the four numbers is rounded by itself.
        const auto pixels = [](int t) { return qRound(t / 15.0); };
        QCOMPARE(control->geometry(), QRect(pixels(twips.x()), pixels(twips.y()),
                                            pixels(twips.width()), pixels(twips.height())));
    }

    void window()
    {
        FakePlatform platform;
        frmBrenlow window(platform);
        QCOMPARE(window.objectName(), QStringLiteral("frmBrenlow"));
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Brenlow Control for Arduino Uno (Quillet.ino)"));
        QCOMPARE(window.size(), QSize(472, 258));
        // A sizable frame: nothing pins the size.
        QVERIFY(window.minimumSize() != window.maximumSize());
        QVERIFY(window.autoFillBackground());
        QCOMPARE(window.palette().color(QPalette::Window), QColor(255, 255, 255));
        QCOMPARE(window.Timer1.objectName(), QStringLiteral("Timer1"));
        QCOMPARE(window.Timer2.objectName(), QStringLiteral("Timer2"));
        QCOMPARE(window.MSComm1.objectName(), QStringLiteral("MSComm1"));
        // With a default button, Return could press something other than the button that has the
        // focus. Looping over the children also covers a button added later.
        for (QPushButton *button : window.findChildren<QPushButton *>()) {
            QVERIFY2(!button->isDefault() && !button->autoDefault(),
                     qPrintable(button->objectName()));
        }
        // A label that took the focus would add a stop to the Tab order that
        // focusStartsOnOnAndTabsInOrder() walks.
        for (QLabel *label : window.findChildren<QLabel *>())
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("background");
        QTest::newRow("cmdPulse") << "cmdPulse"
                                  << "Cycle Power" << QColor(192, 192, 0);
        QTest::newRow("cmdON") << "cmdON"
                               << "ON" << QColor(0, 128, 0);
        QTest::newRow("cmdOFF") << "cmdOFF"
                                << "OFF" << QColor(192, 0, 0);
        // The ampersand makes X the access key, which exitEndsAtOnce() uses as Alt+X.
        QTest::newRow("cmdExit") << "cmdExit"
                                 << "E&XIT" << QColor(192, 0, 0);
    }

    void buttons()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QColor, background);
        FakePlatform platform;
        frmBrenlow window(platform);
        // Looked up as a ColourButton, so a plain QPushButton of the same name is not found and
        // the test fails before background() is needed.
        auto *button = window.findChild<ColourButton *>(name);
        QVERIFY(button);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->background(), background);
        QCOMPARE(button->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(button->font().pointSizeF(), 13.5);
        QVERIFY(button->font().bold());
        QVERIFY(button->isEnabled());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");    // invalid: the default
        QTest::addColumn<QString>("family"); // empty: the toolkit's default font
        QTest::addColumn<double>("points");
        QTest::addColumn<int>("alignment");
        const QColor white(255, 255, 255);
        const QColor red(255, 0, 0);
        // Horizontal and vertical flags are joined into one number and compared whole, so a label
        // with the right horizontal but the wrong vertical alignment fails.
        const int left = Qt::AlignLeft | Qt::AlignTop;
        const int centre = Qt::AlignHCenter | Qt::AlignTop;
        QTest::newRow("Label3") << "Label3"
                                << "Brenlow Relay Controller" << white << red << "MS Sans Serif"
                                << 13.5 << left;
        // Empty in a window that has run no cycle; the countdown fills it while one runs.
        QTest::newRow("lblWait") << "lblWait"
                                 << "" << white << red << "MS Sans Serif" << 18.0 << centre;
        QTest::newRow("Label1")
            << "Label1"
            << "Cycles relay # 1.   NOTE: RELAY #1 IS OFF DURING REGULAR OPERATION!" << white << red
            << "Calibri" << 9.75 << left;
        // The version comes from the macro and is joined to the text at compile time, so this row
        // follows a version change by itself. The invalid colour and the empty family send the
        // test to the application's defaults, and the 0.0 points are then not looked at.
        QTest::newRow("Label4") << "Label4"
                                << "Brenlow " BRENLOW_VERSION " - relay 1 cycler"
                                << QColor(192, 192, 192) << QColor() << "" << 0.0 << centre;
    }

    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QFETCH(QString, family);
        QFETCH(double, points);
        QFETCH(int, alignment);
        FakePlatform platform;
        frmBrenlow window(platform);
        auto *label = window.findChild<QLabel *>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        // A label paints its palette's Window colour only with this set. Without this check a
        // label could hold the right colour and still show whatever lies behind it.
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), background);
        QCOMPARE(label->palette().color(QPalette::WindowText),
                 text.isValid() ? text : QApplication::palette().color(QPalette::WindowText));
        if (family.isEmpty()) {
            // The whole font is compared here, size and weight included, so a label meant to
            // follow the default may not change any part of it.
            QCOMPARE(label->font(), QApplication::font());
        } else {
            QCOMPARE(label->font().family(), family);
            QCOMPARE(label->font().pointSizeF(), points);
            QVERIFY(label->font().bold());
        }
        QCOMPARE(int(label->alignment()), alignment);
    }

    void focusStartsOnOnAndTabsInOrder()
    {
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start());
        // focusWidget() gives null until a window of the program is active, so the checks below
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&s.brenlow()));
        QCOMPARE(QApplication::focusWidget(), &s.brenlow().cmdON);
        // Four Tabs lead from cmdON all the way round and back to it, which shows that these four
        // are the only stops.
        const QList<QWidget *> order{&s.brenlow().cmdOFF, &s.brenlow().cmdExit,
                                     &s.brenlow().cmdPulse, &s.brenlow().cmdON};
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Return, keypad Enter and Space press whichever button has the focus, as a click does;
    // none of them is the window's default button.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("onFirst");
        QTest::addColumn<QStringList>("sent"); // after what switching on first sent
        QTest::addColumn<bool>("ends");
        for (const ButtonKey &k : ButtonKeys) {
            // Fills the first three columns and hands the row back, so each call below streams
            // only the last three. The result is one row for every key on every button.
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s on %s", k.name, what)
                       << QString::fromLatin1(what) << k.key << k.modifiers;
            };
            row("cmdON") << false << QStringList{On} << false;
            // Relay 1 has to be on first: OFF sends nothing while it is already off, and the key
            // press would leave no trace at the board.
            row("cmdOFF") << true << QStringList{Off} << false;
            // Only the ON is expected, because the cycle is still running when the test looks.
            row("cmdPulse") << false << QStringList{On} << false;
            row("cmdExit") << false << QStringList{} << true;
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, onFirst);
        QFETCH(QStringList, sent);
        QFETCH(bool, ends);
        ProgramRun s(SetupVariant::Brenlow);
        // Five seconds of 1000 ms each: long enough that the cycle cannot finish and add its OFF
        // before the checks are done.
        QVERIFY(s.start(5, 1000));
        QVERIFY(QTest::qWaitForWindowActive(&s.brenlow()));
        if (onFirst)
            click(s.brenlow().cmdON);
        // What switching on first sent is set aside here, so the rows list only what the key
        // itself causes.
        const QStringList before = s.received();
        QPushButton &target = buttonNamed(s.brenlow(), button);
        target.setFocus();
        QCOMPARE(QApplication::focusWidget(), &target);

        // Sent to the window and not to the button, so that the focus decides where the key lands,
        // as with a real keyboard.
        QTest::keyClick(s.brenlow().windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(s.received(), before + sent);
        QCOMPARE(s.platform.ended, ends);
        // Runs only after Cycle Power, which tells it from ON: both send the same first line.
        QCOMPARE(s.brenlow().Timer1.isActive(), button == QLatin1String("cmdPulse"));
        for (QPushButton *each : s.brenlow().findChildren<QPushButton *>())
            QVERIFY2(!each->isDefault() && !each->autoDefault(), qPrintable(each->objectName()));
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("cmdON") << "cmdON"
                               << "Relay 1: switch on";
        QTest::newRow("cmdOFF") << "cmdOFF"
                                << "Relay 1: switch off";
        QTest::newRow("cmdPulse") << "cmdPulse"
                                  << "Cycle power";
        QTest::newRow("cmdExit") << "cmdExit"
                                 << "Exit";
    }

    // The captions ON and OFF do not say which relay they switch; the accessible names have to.
    void accessibleNames()
    {
        QFETCH(QString, button);
        QFETCH(QString, name);
        FakePlatform platform;
        frmBrenlow window(platform);
        QCOMPARE(buttonNamed(window, button).accessibleName(), name);
    }

    // The ON button tells a screen reader the state it shows, through a cycle and by hand.
    void onButtonDescribesTheStateItShows()
    {
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start(5, 1000));
        QCOMPARE(s.brenlow().cmdON.accessibleDescription(), QStringLiteral("off"));
        click(s.brenlow().cmdON);
        QCOMPARE(s.brenlow().cmdON.accessibleDescription(), QStringLiteral("on"));
        click(s.brenlow().cmdOFF);
        QCOMPARE(s.brenlow().cmdON.accessibleDescription(), QStringLiteral("off"));
        click(s.brenlow().cmdPulse);
        QCOMPARE(s.brenlow().cmdON.accessibleDescription(), QStringLiteral("on"));
        // Starting a running QTimer again replaces its remaining time, so the end of the cycle
        // comes after 1 ms instead of 5 s and runs through the same handler.
        s.brenlow().Timer1.start(1);
        QTRY_VERIFY(!s.brenlow().Timer1.isActive());
        QCOMPARE(s.brenlow().cmdON.accessibleDescription(), QStringLiteral("off"));
    }

    void keysDuringACycleGoNowhere_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const ButtonKey &k : ButtonKeys)
            QTest::newRow(k.name) << k.key << k.modifiers;
    }

    // Keyboard only: Tab to Cycle Power and press it, then press again while the cycle runs.
    // Those presses go nowhere (EXIT among them would leave relay 1 on), and Cycle Power has
    // the focus again once the cycle is over.
    void keysDuringACycleGoNowhere()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const auto press = [&](QWindow *window) {
            QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start(5, 1000));
        QVERIFY(QTest::qWaitForWindowActive(&s.brenlow()));
        QWindow *keyboard = s.brenlow().windowHandle();
        // From cmdON, where the focus starts, three Tabs pass cmdOFF and cmdExit and stop at
        // cmdPulse.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(keyboard, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &s.brenlow().cmdPulse);

        press(keyboard);
        QVERIFY(s.brenlow().Timer1.isActive());
        QCOMPARE(s.received(), QStringList{On});
        press(keyboard);
        press(keyboard);
        QVERIFY(!s.platform.ended);
        // Qt moves the focus on when the button that has it is disabled, and during a cycle EXIT
        // is the one button left enabled. Unless the window steps in, the next key press would
        // therefore end the program.
        QVERIFY(QApplication::focusWidget() != &s.brenlow().cmdExit);
        QCOMPARE(s.received(), QStringList{On});

        s.brenlow().Timer1.start(1); // the cycle's end, brought forward
        QTRY_VERIFY(!s.brenlow().Timer1.isActive());
        QCOMPARE(s.received(), (QStringList{On, Off}));
        QCOMPARE(QApplication::focusWidget(), &s.brenlow().cmdPulse);
        // Pressed without touching the focus first: a second cycle must start from the keyboard
        // alone.
        press(keyboard);
        QVERIFY(s.brenlow().Timer1.isActive());
        QCOMPARE(s.received(), (QStringList{On, Off, On}));
        QVERIFY(!s.platform.ended);
    }

    void manualSwitching_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("on");
        // The window already shows relay 1 off, so OFF has nothing to change and no line goes out.
        // The same rule makes the second of two equal clicks silent in the rows below.
        QTest::newRow("OFF right after start") << QStringList{"cmdOFF"} << QStringList{} << false;
        QTest::newRow("ON") << QStringList{"cmdON"} << QStringList{On} << true;
        QTest::newRow("ON twice sends once")
            << QStringList{"cmdON", "cmdON"} << QStringList{On} << true;
        QTest::newRow("ON then OFF")
            << QStringList{"cmdON", "cmdOFF"} << QStringList{On, Off} << false;
        QTest::newRow("OFF in state Off after ON, OFF")
            << QStringList{"cmdON", "cmdOFF", "cmdOFF"} << QStringList{On, Off} << false;
        QTest::newRow("ON, OFF, ON")
            << QStringList{"cmdON", "cmdOFF", "cmdON"} << QStringList{On, Off, On} << true;
    }

    void manualSwitching()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, sent);
        QFETCH(bool, on);
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start());
        for (const QString &name : clicks)
            click(buttonNamed(s.brenlow(), name));
        QCOMPARE(s.received(), sent);
        QCOMPARE(s.boardOn(), on);
        // The colour has to agree with the board's relay, checked just above, so the window and
        // the board cannot drift apart unnoticed.
        verifyIdle(s.brenlow(), on ? frmBrenlow::OnGreen : frmBrenlow::OffGreen);
        QVERIFY(s.platform.messages.isEmpty());
    }

    void cycle_data()
    {
        QTest::addColumn<bool>("fromOn");
        QTest::newRow("from Off") << false;
        QTest::newRow("from On") << true;
    }

    void cycle()
    {
        QFETCH(bool, fromOn);
        ProgramRun s(SetupVariant::Brenlow);
        // Five seconds shortened to 150 ms each, so the whole cycle takes 750 ms while the
        // countdown still starts at 5.
        QVERIFY(s.start(5, 150));
        QStringList expected;
        if (fromOn) {
            click(s.brenlow().cmdON);
            expected << On;
        }
        QStringList shown;
        // Qt calls slots in the order they were connected. The window connected its own handler
        // first, so the label already holds the new count when it is recorded here, and the first
        // entry is "- 4", not "- 5".
        connect(&s.brenlow().Timer2, &QTimer::timeout, &s.brenlow(),
                [&] { shown << s.brenlow().lblWait.text(); });

        click(s.brenlow().cmdPulse);
        // Shown by the press itself, before any tick, which is why "- 5" is missing from the
        // recorded list.
        QCOMPARE(s.brenlow().lblWait.text(), QStringLiteral("- 5"));
        QCOMPARE(s.brenlow().cmdPulse.background(), QColor(255, 0, 0));
        QCOMPARE(s.brenlow().cmdON.background(), frmBrenlow::OnGreen);
        QVERIFY(!s.brenlow().cmdPulse.isEnabled());
        QVERIFY(!s.brenlow().cmdON.isEnabled());
        QVERIFY(!s.brenlow().cmdOFF.isEnabled());
        // The one way out during a cycle; exitEndsAtOnce() covers what it does to the relay.
        QVERIFY(s.brenlow().cmdExit.isEnabled());
        QVERIFY(s.brenlow().Timer2.isActive());
        QCOMPARE(s.brenlow().Timer2.interval(), 150);
        QVERIFY(s.brenlow().Timer1.isActive());
        QCOMPARE(s.brenlow().Timer1.interval(), 5 * 150);
        // The cycle sends ON even when relay 1 is on already, unlike the ON button. Started from
        // On, the board therefore receives ON twice before the OFF.
        expected << On;
        QCOMPARE(s.received(), expected);
        QVERIFY(s.boardOn());

        // Disabled buttons send nothing while the cycle runs.
        click(s.brenlow().cmdOFF);
        click(s.brenlow().cmdON);
        click(s.brenlow().cmdPulse);

        QTRY_VERIFY_WITH_TIMEOUT(!s.brenlow().Timer1.isActive(), 3000);
        expected << Off;
        QCOMPARE(s.received(), expected);
        QVERIFY(!s.boardOn());
        verifyIdle(s.brenlow());
        // One second off per tick; the 0 shows only when the tick beats the cycle's end.
        QStringList countdown{"- 4", "- 3", "- 2", "- 1"};
        // The fifth tick is due at 5 x 150 = 750 ms, just when Timer1 is, so either may run first.
        // Any other number of ticks still fails the comparison below.
        if (shown.size() == 5)
            countdown << QStringLiteral("- 0");
        QCOMPARE(shown, countdown);
        QVERIFY(s.platform.messages.isEmpty());
    }

    // Measured at the board, from the arrival of the ON to that of the OFF, so it covers what the
    // relay really goes through and not only the timers' settings.
    void cycleTakesItsSeconds()
    {
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start(2, 1000));
        click(s.brenlow().cmdPulse);
        QCOMPARE(s.brenlow().Timer2.interval(), 1000);
        QCOMPARE(s.brenlow().Timer1.interval(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!s.brenlow().Timer1.isActive(), 5000);
        QCOMPARE(s.received(), (QStringList{On, Off}));
        // The comparison above ends the test unless exactly two lines came, so both entries read
        // below exist.
        const auto lines = s.board().lines();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(lines[1].at - lines[0].at);
        QVERIFY2(took.count() >= 1950 && took.count() < 2000 + 1000,
                 qPrintable(QString::number(took.count())));
        verifyIdle(s.brenlow());
    }

    void cycleLengthSetsTimer1_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("32 s") << 32 << "- 32";
        // 33 x 1000 = 33000 no longer fits a signed 16-bit number, whose limit is 32767, while 32
        // x 1000 = 32000 does. The interval must be worked out in a wider type.
        QTest::newRow("33 s, beyond 16-bit milliseconds") << 33 << "- 33";
        QTest::newRow("40 s") << 40 << "- 40";
        // The largest length the 16-bit Countdown can hold. Its interval, 32,767,000 ms, still
        // fits an int.
        QTest::newRow("32767 s") << 32767 << "- 32767";
    }

    // Checks only how the cycle is set up and never waits for its end, which in the last row would
    // be more than nine hours away.
    void cycleLengthSetsTimer1()
    {
        QFETCH(int, seconds);
        QFETCH(QString, label);
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start(seconds, 1000));
        click(s.brenlow().cmdPulse);
        QVERIFY(s.brenlow().Timer1.isActive());
        QCOMPARE(s.brenlow().Timer1.interval(), seconds * 1000);
        QVERIFY(s.brenlow().Timer2.isActive());
        QCOMPARE(s.brenlow().Timer2.interval(), 1000);
        QCOMPARE(s.brenlow().lblWait.text(), label);
        QCOMPARE(s.brenlow().Countdown, std::int16_t(seconds));
    }

    void exitEndsAtOnce_data()
    {
        QTest::addColumn<Ending>("how");
        QTest::newRow("Exit button") << Ending::ExitClicked;
        QTest::newRow("Alt+X") << Ending::AltX;
        QTest::newRow("window closed") << Ending::WindowClosed;
    }

    void exitEndsAtOnce()
    {
        QFETCH(Ending, how);
        ProgramRun s(SetupVariant::Brenlow);
        // Three seconds of 100 ms: the cycle would end 300 ms after the click, well inside the 500
        // ms waited at the end. An OFF sent by a timer that survived the exit would be seen.
        QVERIFY(s.start(3, 100));
        QVERIFY(QTest::qWaitForWindowActive(&s.brenlow()));
        click(s.brenlow().cmdPulse);
        QVERIFY(!s.platform.ended);
        s.end(how);
        // An access key presses the button the way a click does, and lets go 100 ms later.
        QTRY_VERIFY_WITH_TIMEOUT(s.platform.ended, 1000);
        QCOMPARE(s.platform.exitCode, 0);
        // Past the cycle's end: relay 1 stays on, nothing more was sent.
        QTest::qWait(500);
        // Leaving in the middle of a cycle sends no OFF; the relay stays as the cycle had set it.
        QCOMPARE(s.received(), QStringList{On});
        QVERIFY(s.boardOn());
    }

    void unusableCycleLengthIsRefusedAtStart_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("says");
        // The cycle length is the file's third line, after the port and the rate, and the warning
        // has to point to that line.
        QTest::newRow("0 seconds") << QByteArray("4\r\n9600\r\n0\r\n") << "line 3";
        QTest::newRow("-5 seconds") << QByteArray("4\r\n9600\r\n-5\r\n") << "line 3";
        // Empty contents mean that no file is written at all, not that an empty one is.
        QTest::newRow("no file") << QByteArray() << "BrenlowSetup.dat not found.";
    }

    void unusableCycleLengthIsRefusedAtStart()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, says);
        ProgramRun s(SetupVariant::Brenlow);
        // A board is there to be opened, so the zero opens checked below show that the program
        // refused before touching the port, not that there was no port to find.
        QVERIFY(s.folder.startEmulator(4));
        if (!file.isEmpty())
            s.folder.writeFile(QStringLiteral("BrenlowSetup.dat"), file);
        QVERIFY(!s.brenlow().Load());
        QVERIFY(s.platform.ended);
        QVERIFY(s.platform.exitCode != 0);
        // Exactly one message, checked before its title and text are read, as an empty list has no
        // first entry.
        QCOMPARE(s.platform.messages.size(), 1);
        QCOMPARE(s.platform.messages[0].title, QStringLiteral("FILE WARNING"));
        QVERIFY2(s.platform.messages[0].text.contains(says),
                 qPrintable(s.platform.messages[0].text));
        QCOMPARE(s.brenlow().MSComm1.OpenAttempts(), 0);
        QCOMPARE(s.board().opens(), 0);
        QVERIFY(!s.brenlow().isVisible());
    }

    void absentPortWarnsOnEveryCommand_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("ON") << "cmdON";
        // With the port open, OFF in this state would send nothing and say nothing. Without a port
        // it must warn like the others.
        QTest::newRow("OFF") << "cmdOFF";
        QTest::newRow("Cycle Power") << "cmdPulse";
    }

    void absentPortWarnsOnEveryCommand()
    {
        QFETCH(QString, button);
        ProgramRun s(SetupVariant::Brenlow);
        s.folder.writeBrenlowSetup(4);
        QVERIFY(s.folder.linkAbsentDevice(4));
        QVERIFY(s.load(false));
        QVERIFY(s.show());
        QVERIFY(!s.platform.ended);
        QCOMPARE(s.messages(), Warnings(NotFound));

        click(buttonNamed(s.brenlow(), button));
        // The count includes the warning from start-up, so the press adds exactly one.
        QCOMPARE(s.messages(), Warnings(NotFound, 2));
        verifyIdle(s.brenlow());
        QVERIFY(!s.platform.ended);
    }

    void deviceGoneWarnsAndKeepsTheState_data()
    {
        QTest::addColumn<bool>("onFirst");
        QTest::addColumn<QString>("button");
        QTest::newRow("ON in state Off") << false << "cmdON";
        QTest::newRow("OFF in state On") << true << "cmdOFF";
        QTest::newRow("Cycle Power in state Off") << false << "cmdPulse";
        // The cycle must not begin when its ON cannot be sent: no timer runs, the buttons stay
        // enabled and the window goes on showing relay 1 on.
        QTest::newRow("Cycle Power in state On") << true << "cmdPulse";
    }

    void deviceGoneWarnsAndKeepsTheState()
    {
        QFETCH(bool, onFirst);
        QFETCH(QString, button);
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start());
        if (onFirst)
            click(s.brenlow().cmdON);
        // Kept from before the device goes, so the same check serves both starting states: a
        // command that failed must not change the colour.
        const QColor before = s.brenlow().cmdON.background();
        s.board().hangUp();

        click(buttonNamed(s.brenlow(), button));
        QCOMPARE(s.messages(), Warnings(NotFound));
        verifyIdle(s.brenlow(), before);
    }

    void deviceGoneBeforeTheCycleEnds()
    {
        ProgramRun s(SetupVariant::Brenlow);
        QVERIFY(s.start(3, 100));
        click(s.brenlow().cmdPulse);
        // Confirms that the ON arrived before the board hangs up. Otherwise the test could pass on
        // a cycle that never began.
        QCOMPARE(s.received(), QStringList{On});
        s.board().hangUp();
        // The cycle ends in the window even though its OFF cannot be sent, so the buttons come
        // back and the user can try again.
        QTRY_VERIFY_WITH_TIMEOUT(!s.brenlow().Timer1.isActive(), 3000);
        QCOMPARE(s.messages(), Warnings(NotFound));
        // The OFF never went out: the window goes on showing relay 1 on.
        verifyIdle(s.brenlow(), frmBrenlow::OnGreen);
    }
};

// Creates the QApplication that widgets need and runs the slots above. The .moc file included
// after it holds the class's meta-object code, which has to be compiled here because the class is
// declared in this source file and not in a header.
QTEST_MAIN(TestBrenlow)
#include "tst_brenlow.moc"
