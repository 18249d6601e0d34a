// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/colour_button.h"
#include "desktop/fonts.h"
#include "desktop/panel_colours.h"
#include "quillet/frm_relay_switcher.h"
#include "quillet_version.h"
#include "tests/support/event_watch.h"
#include "tests/support/program_run.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const QString PortNotFound = QStringLiteral("Serial Device on COM 4 Not Found!");
const QString NotResponding = QStringLiteral("Relay Controller on COM 4 Not Responding!");
const QString AllOff = QStringLiteral("0000000000");

QByteArray SetupText(const QStringList &names)
{
    QByteArray text = "4\r\n9600\r\n";
    for (const QString &name : names)
        text += name.toLatin1() + "\r\n";
    return text;
}

} // namespace

class TestQuillet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontFallbacks(); }

    void startUpCaptionsSettlesThenReadsTheRelaysBeforeShowing()
    {
        ProgramRun rig(SetupVariant::Quillet);
        rig.folder.writeFile(QStringLiteral("QuilletSetup.dat"),
                             SetupText({"Main Power", "Router", "Pump", "Modem", "NAS", "Camera",
                                        "Gate", "Fan", "Heater", "Spare"}));
        rig.board().setRelay(3, true);
        rig.board().setRelay(10, true);
        QList<qsizetype> linesSeenWhileSettling;
        rig.platform.onPump = [&] {
            linesSeenWhileSettling << qsizetype(rig.board().lineTexts().size());
        };

        QVERIFY(rig.load());

        QVERIFY(rig.platform.messages.isEmpty());
        QCOMPARE(rig.child<QLabel>(QStringLiteral("lblRelay(1)"))->text(),
                 QStringLiteral(" 1 - Main Power"));
        QCOMPARE(rig.child<QLabel>(QStringLiteral("lblRelay(3)"))->text(),
                 QStringLiteral(" 3 - Pump"));
        QCOMPARE(rig.child<QLabel>(QStringLiteral("lblRelay(10)"))->text(),
                 QStringLiteral(" 10 - Spare"));

        // The whole settle passed on the clock, and the board heard nothing until it was over.
        QVERIFY(!rig.platform.tickReadings.isEmpty());
        QVERIFY(rig.platform.tickReadings.last() - rig.platform.tickReadings.first() > 3000);
        QVERIFY(!linesSeenWhileSettling.isEmpty());
        QCOMPARE(linesSeenWhileSettling, QList<qsizetype>(linesSeenWhileSettling.size(), 0));
        QCOMPARE(rig.received(), Lines({"STATUS"}));

        // Read before the window is ever shown.
        QVERIFY(!rig.quillet().isVisible());
        QCOMPARE(rig.statusText(), QStringLiteral("0010000001"));
        QCOMPARE(rig.shown(), QStringLiteral("0010000001"));
    }

    void missingSetupFileEndsBeforeThePortOpens()
    {
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(!rig.quillet().Load());
        QVERIFY(rig.platform.ended);
        QCOMPARE(rig.platform.messages.size(), 1);
        QCOMPARE(rig.platform.messages[0].title, QStringLiteral("FILE WARNING"));
        QCOMPARE(rig.quillet().MSComm1.OpenAttempts(), 0);
        QCOMPARE(rig.child<QLabel>(QStringLiteral("lblRelay(1)"))->text(), QStringLiteral("1 - "));
    }

    void switchOnSendsThenShowsTheReply_data()
    {
        QTest::addColumn<int>("relay");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("status");
        // Relay 7 is switched on behind the window's back: its colour can only come from the reply.
        QTest::newRow("relay 1") << 1 << "RELAY1ON"
                                 << "1000001000";
        QTest::newRow("relay 3") << 3 << "RELAY3ON"
                                 << "0010001000";
        QTest::newRow("relay 10, two digits") << 10 << "RELAY10ON"
                                              << "0000001001";
    }

    void switchOnSendsThenShowsTheReply()
    {
        QFETCH(int, relay);
        QFETCH(QString, command);
        QFETCH(QString, status);
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.load());
        rig.board().setRelay(7, true);
        rig.board().clearLog();

        rig.onButton(relay)->click();

        QCOMPARE(rig.received(), QStringList({command, QStringLiteral("STATUS")}));
        QCOMPARE(rig.shown(), status);
        QCOMPARE(rig.statusText(), status);
        QVERIFY(rig.platform.messages.isEmpty());
    }

    void switchOnAChannelShownOnDoesNothing()
    {
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.load());
        rig.onButton(2)->click();
        QCOMPARE(rig.shown(), QStringLiteral("0100000000"));
        // The board forgets the relay; a query would show it, and none may be made.
        rig.board().setRelay(2, false);
        rig.board().clearLog();

        rig.onButton(2)->click();

        QVERIFY(!rig.board().waitForLines(1, 200));
        QCOMPARE(rig.shown(), QStringLiteral("0100000000"));
        QCOMPARE(rig.statusText(), QStringLiteral("0100000000"));
    }

    void switchOff_data()
    {
        QTest::addColumn<int>("relay");
        QTest::addColumn<bool>("shownOn");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("status");
        // Relay 6 is on at the board all along, unknown to the window until it asks.
        QTest::newRow("relay 5 shown on")
            << 5 << true << Lines({"RELAY5OFF", "STATUS"}) << "0000010000";
        QTest::newRow("relay 10 shown on, two digits")
            << 10 << true << Lines({"RELAY10OFF", "STATUS"}) << "0000010000";
        QTest::newRow("relay 5 shown off: no command, still a query")
            << 5 << false << Lines({"STATUS"}) << "0000010000";
    }

    void switchOff()
    {
        QFETCH(int, relay);
        QFETCH(bool, shownOn);
        QFETCH(QStringList, lines);
        QFETCH(QString, status);
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.load());
        if (shownOn)
            rig.onButton(relay)->click();
        QCOMPARE(rig.onButton(relay)->background() == QColor(0, 255, 0), shownOn);
        rig.board().setRelay(6, true);
        rig.board().clearLog();

        rig.offButton(relay)->click();

        QCOMPARE(rig.received(), lines);
        QCOMPARE(rig.shown(), status);
        QCOMPARE(rig.statusText(), status);
        QCOMPARE(rig.offButton(relay)->background(), QColor(192, 0, 0));
    }

    void allOffSendsTenLinesInOrderThenReads()
    {
        ProgramRun rig(SetupVariant::Quillet);
        for (int relay : {1, 4, 10})
            rig.board().setRelay(relay, true);
        QVERIFY(rig.load());
        QCOMPARE(rig.shown(), QStringLiteral("1001000001"));
        rig.board().clearLog();

        rig.button(QStringLiteral("cmdAllOff"))->click();

        QStringList expected;
        for (int i = 1; i <= 10; ++i)
            expected << QStringLiteral("RELAY%1OFF").arg(i);
        expected << QStringLiteral("STATUS");
        QCOMPARE(rig.received(), expected);
        QCOMPARE(rig.shown(), AllOff);
        QCOMPARE(rig.statusText(), AllOff);
    }

    void relayThatWillNotSwitchShowsOff()
    {
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.stuckRelays = {4};
        ProgramRun rig(SetupVariant::Quillet, options);
        QVERIFY(rig.load());

        rig.onButton(4)->click();

        QCOMPARE(rig.received(), Lines({"STATUS", "RELAY4ON", "STATUS"}));
        QCOMPARE(rig.shown(), AllOff);
        QCOMPARE(rig.statusText(), AllOff);
    }

    void refreshReadsTheReply_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        // Relays 2 and 9 are on at the board.
        QTest::newRow("plain reply") << QByteArray() << 1 << "0100000010"
                                     << "0100000010";
        QTest::newRow("text before st=") << QByteArray("OK RELAY\r\n") << 1 << "0100000010"
                                         << "0100000010";
        QTest::newRow("reply in four pieces") << QByteArray() << 4 << "0100000010"
                                              << "0100000010";
        // The first "st=" counts, so the board's own reply behind it is never read.
        QTest::newRow("state letters other than 1 are off")
            << QByteArray("st=1a1L1 0?1Z") << 1 << "1a1L1 0?1Z"
            << "1010100010";
    }

    void refreshReadsTheReply()
    {
        QFETCH(QByteArray, noise);
        QFETCH(int, pieces);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.noise = noise.toStdString();
        options.splitPieces = pieces;
        ProgramRun rig(SetupVariant::Quillet, options);
        QVERIFY(rig.load());
        rig.board().setRelay(2, true);
        rig.board().setRelay(9, true);
        rig.board().clearLog();

        rig.button(QStringLiteral("cmdRefresh"))->click();

        QCOMPARE(rig.received(), Lines({"STATUS"}));
        QCOMPARE(rig.statusText(), status);
        QCOMPARE(rig.shown(), shown);
        QVERIFY(rig.platform.messages.isEmpty());
    }

    // The board's answer is on the screen before the click is over, the buttons' colours
    // first: they are painted before the caption has so much as taken the reply's text.
    void refreshPaintsTheColoursFirst()
    {
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.start());
        ColourButton *on1 = rig.onButton(1);
        QLabel *caption = rig.child<QLabel>(QStringLiteral("lblStatus"));
        const QString before = caption->text();
        rig.board().setRelay(1, true);
        struct Paint {
            QColor colour;
            QString caption;
        };
        QList<Paint> paints;
        const EventWatch watch(on1, QEvent::Paint, [&] {
            paints.append({on1->background(), caption->text()});
        });

        rig.click(rig.button(QStringLiteral("cmdRefresh")));

        QCOMPARE(caption->text(), QStringLiteral("1000000000"));
        const auto answer = std::find_if(paints.begin(), paints.end(), [](const Paint &paint) {
            return paint.colour == PanelColour::OnGreen;
        });
        QVERIFY2(answer != paints.end(), "cmdON(1) was never painted on");
        QCOMPARE(answer->caption, before);
    }

    void silentControllerAtStartUpStillOpensTheWindow()
    {
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.silent = true;
        ProgramRun rig(SetupVariant::Quillet, options);
        rig.board().setRelay(5, true);

        QVERIFY(rig.load());

        QCOMPARE(rig.messages(), Warnings(NotResponding));
        QVERIFY(rig.platform.messages[0].secondary.isEmpty());
        QCOMPARE(rig.shown(), AllOff);
        QCOMPARE(rig.statusText(), QString());
        QVERIFY(!rig.platform.ended);
    }

    void silentControllerMidSessionKeepsWhatIsShown()
    {
        ProgramRun rig(SetupVariant::Quillet);
        rig.board().setRelay(2, true);
        QVERIFY(rig.load());
        rig.board().setSilent(true);
        rig.board().setRelay(2, false);

        rig.onButton(3)->click();

        // The command went out and was shown; the failed reading changed nothing.
        QCOMPARE(rig.messages(), Warnings(NotResponding));
        QCOMPARE(rig.received().mid(0, 3), Lines({"STATUS", "RELAY3ON", "STATUS"}));
        QCOMPARE(rig.shown(), QStringLiteral("0110000000"));
        QCOMPARE(rig.statusText(), QStringLiteral("RELAY3ON"));
    }

    // Once at the start, then once for every click; nothing is shown as read.
    void portThatNeverOpenedWarnsOnEveryUse_data()
    {
        QTest::addColumn<QString>("control"); // empty: the start alone
        QTest::newRow("start") << "";
        QTest::newRow("ON") << "cmdON(3)";
        QTest::newRow("OFF") << "cmdOFF(3)";
        QTest::newRow("ALL OFF") << "cmdAllOff";
        QTest::newRow("REFRESH") << "cmdRefresh";
    }

    void portThatNeverOpenedWarnsOnEveryUse()
    {
        QFETCH(QString, control);
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.folder.linkAbsentDevice(4));

        QVERIFY(rig.load(false));
        QCOMPARE(rig.messages(), Warnings(PortNotFound));
        if (!control.isEmpty()) {
            rig.button(control)->click();
            QCOMPARE(rig.messages(), Warnings(PortNotFound, 2));
        }

        QCOMPARE(rig.shown(), AllOff);
        QCOMPARE(rig.statusText(), QString());
        QVERIFY(!rig.platform.ended);
    }

    void clickAfterTheDeviceWentAway_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("ON on an off channel") << "cmdON(3)";
        QTest::newRow("OFF on an on channel") << "cmdOFF(2)";
        QTest::newRow("OFF on an off channel") << "cmdOFF(3)";
        QTest::newRow("ALL OFF") << "cmdAllOff";
        QTest::newRow("REFRESH") << "cmdRefresh";
    }

    void clickAfterTheDeviceWentAway()
    {
        QFETCH(QString, control);
        ProgramRun rig(SetupVariant::Quillet);
        rig.board().setRelay(2, true);
        QVERIFY(rig.load());
        QCOMPARE(rig.shown(), QStringLiteral("0100000000"));
        rig.board().hangUp();

        rig.button(control)->click();

        QCOMPARE(rig.messages(), Warnings(PortNotFound));
        QCOMPARE(rig.shown(), QStringLiteral("0100000000"));
        QCOMPARE(rig.statusText(), QStringLiteral("0100000000"));
    }

    void communicationEventDrainsTheInput()
    {
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.load());
        rig.board().send("unasked\r\n");
        QVERIFY(rig.quillet().MSComm1.WaitForInput(9, 2000));

        emit rig.quillet().MSComm1.OnComm();

        QCOMPARE(rig.quillet().MSComm1.InBufferCount(), 0);
    }

    void controlsAsLaidOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips"); // left, top, width, height
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QString>("family"); // empty: the toolkit's default font
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("alignment"); // horizontal, labels only

        const QColor white(255, 255, 255), darkRed(192, 0, 0), offGreen(0, 128, 0);
        const QColor face = QApplication::palette().color(QPalette::Button);
        const int left = Qt::AlignLeft, centre = Qt::AlignHCenter, none = 0;
        const QString sans = QStringLiteral("MS Sans Serif"), arial = QStringLiteral("Arial");

        QTest::newRow("Label3") << "Label3" << QRect(240, 0, 6495, 375)
                                << "Serial Port Relay Controller" << white << sans << 13.5 << true
                                << false << centre;
        QTest::newRow("Label1") << "Label1" << QRect(960, 360, 4575, 255)
                                << QStringLiteral("  CHANNEL") + QString(53, QLatin1Char(' ')) +
                                       QStringLiteral("COMMAND")
                                << white << arial << 8.25 << false << true << left;
        const int buttonTops[] = {750, 1335, 1935, 2520, 3105, 3705, 4290, 4875, 5445, 6030};
        const QPoint labelPlaces[] = {{195, 840},  {200, 1450}, {200, 2040}, {200, 2630},
                                      {200, 3220}, {200, 3810}, {200, 4400}, {200, 4990},
                                      {200, 5555}, {195, 6120}};
        for (int i = 1; i <= 10; ++i) {
            const QPoint place = labelPlaces[i - 1];
            const QByteArray label = QStringLiteral("lblRelay(%1)").arg(i).toLatin1();
            const QByteArray on = QStringLiteral("cmdON(%1)").arg(i).toLatin1();
            const QByteArray off = QStringLiteral("cmdOFF(%1)").arg(i).toLatin1();
            QTest::newRow(label.constData())
                << QString::fromLatin1(label)
                << QRect(place.x(), place.y(), i == 10 ? 3405 : 3400, 255)
                << QStringLiteral("%1 - ").arg(i) << white << arial << 12.0 << true << false
                << left;
            QTest::newRow(on.constData())
                << QString::fromLatin1(on) << QRect(3720, buttonTops[i - 1], 790, 560) << "ON"
                << offGreen << sans << 13.5 << true << false << none;
            QTest::newRow(off.constData())
                << QString::fromLatin1(off) << QRect(4800, buttonTops[i - 1], 790, 560) << "OFF"
                << darkRed << sans << 13.5 << true << false << none;
        }
        QTest::newRow("cmdRefresh") << "cmdRefresh" << QRect(1560, 6720, 1920, 560) << "REFRESH"
                                    << offGreen << sans << 13.5 << true << false << none;
        QTest::newRow("cmdAllOff") << "cmdAllOff" << QRect(3720, 6720, 1920, 560) << "ALL OFF"
                                   << darkRed << sans << 13.5 << true << false << none;
        QTest::newRow("Label2") << "Label2" << QRect(2040, 7395, 855, 300) << "STATUS:" << face
                                << sans << 8.25 << true << false << left;
        QTest::newRow("lblStatus") << "lblStatus" << QRect(2925, 7395, 2055, 300) << "" << face
                                   << "Comic Sans MS" << 9.75 << false << false << centre;
        QTest::newRow("cmdExit") << "cmdExit" << QRect(2280, 7800, 1920, 560) << "E&XIT" << darkRed
                                 << sans << 13.5 << true << false << none;
        QTest::newRow("Label4") << "Label4" << QRect(-240, 8520, 7935, 240)
                                << "Quillet " QUILLET_VERSION " - ten channel relay switcher"
                                << QColor(192, 192, 192) << "" << 0.0 << false << false << centre;
    }

    void controlsAsLaidOut()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, caption);
        QFETCH(QColor, background);
        QFETCH(QString, family);
        QFETCH(double, points);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, alignment);
        FakePlatform platform;
        frmRelaySwitcher window(platform);
        QWidget *control = window.findChild<QWidget *>(name);
        QVERIFY(control);

        const auto pixels = [](int t) { return qRound(t / 15.0); };
        QCOMPARE(control->geometry(), QRect(pixels(twips.x()), pixels(twips.y()),
                                            pixels(twips.width()), pixels(twips.height())));

        if (auto *button = qobject_cast<ColourButton *>(control)) {
            QCOMPARE(button->text(), caption);
            QCOMPARE(button->background(), background);
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
        } else {
            auto *label = qobject_cast<QLabel *>(control);
            QVERIFY(label);
            QCOMPARE(label->text(), caption);
            QVERIFY(label->autoFillBackground());
            QCOMPARE(label->palette().color(QPalette::Window), background);
            QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
            QCOMPARE(label->frameShape(), QFrame::NoFrame);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            const QColor text = name == QLatin1String("Label3")
                                    ? QColor(255, 0, 0)
                                    : QApplication::palette().color(QPalette::WindowText);
            QCOMPARE(label->palette().color(QPalette::WindowText), text);
        }

        const QFont font = control->font();
        if (family.isEmpty()) {
            QCOMPARE(font.family(), QApplication::font().family());
            QCOMPARE(font.pointSizeF(), QApplication::font().pointSizeF());
        } else {
            QCOMPARE(font.family(), family);
            QCOMPARE(font.pointSizeF(), points);
        }
        QCOMPARE(font.bold(), bold);
        QCOMPARE(font.italic(), italic);
    }

    void windowAsLaidOut()
    {
        FakePlatform platform;
        frmRelaySwitcher window(platform);
        QCOMPARE(window.objectName(), QStringLiteral("frmRelaySwitcher"));
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Quillet Control for Arduino Uno (Quillet.ino)"));
        QCOMPARE(window.size(), QSize(465, 590));
        QCOMPARE(window.palette().color(QPalette::Window), QColor(255, 255, 255));
        QVERIFY(window.autoFillBackground());
        QCOMPARE(window.MSComm1.objectName(), QStringLiteral("MSComm1"));
        QVERIFY(!window.layout());
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

        const QWidget *exit = window.findChild<QWidget *>(QStringLiteral("cmdExit"));
        const QRect before = exit->geometry();
        window.show();
        window.resize(700, 800);
        QCoreApplication::processEvents();
        QCOMPARE(exit->geometry(), before);
    }

    void focusOrderAndFirstFocus()
    {
        FakePlatform platform;
        frmRelaySwitcher window(platform);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(),
                 window.findChild<QWidget *>(QStringLiteral("cmdON(1)")));

        QStringList expected;
        for (int i = 1; i <= 8; ++i)
            expected << QStringLiteral("cmdON(%1)").arg(i) << QStringLiteral("cmdOFF(%1)").arg(i);
        expected << QStringLiteral("cmdAllOff") << QStringLiteral("cmdRefresh")
                 << QStringLiteral("cmdExit") << QStringLiteral("cmdOFF(9)")
                 << QStringLiteral("cmdON(9)") << QStringLiteral("cmdOFF(10)")
                 << QStringLiteral("cmdON(10)");

        QStringList walked;
        QWidget *start = QApplication::focusWidget();
        QWidget *at = start;
        do {
            if (at->focusPolicy() & Qt::TabFocus)
                walked << at->objectName();
            at = at->nextInFocusChain();
        } while (at != start && walked.size() <= expected.size());
        QCOMPARE(walked, expected);

        // And Tab itself follows it across the break after EXIT.
        window.findChild<QWidget *>(QStringLiteral("cmdExit"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cmdOFF(9)"));
    }

    // Return, keypad Enter and Space press whichever button has the focus, as a click does;
    // none of them is the window's default button.
    void keysPressTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("lines"); // after channel 3 was switched on by a click
        QTest::addColumn<bool>("ends");
        QStringList allOff;
        for (int i = 1; i <= 10; ++i)
            allOff << QStringLiteral("RELAY%1OFF").arg(i);
        allOff << QStringLiteral("STATUS");
        for (const ButtonKey &k : ButtonKeys) {
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s on %s", k.name, what)
                       << QString::fromLatin1(what) << k.key << k.modifiers;
            };
            row("cmdON(5)") << Lines({"RELAY5ON", "STATUS"}) << false;
            row("cmdOFF(3)") << Lines({"RELAY3OFF", "STATUS"}) << false;
            row("cmdAllOff") << allOff << false;
            row("cmdRefresh") << Lines({"STATUS"}) << false;
            row("cmdExit") << QStringList{} << true;
        }
    }

    void keysPressTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, lines);
        QFETCH(bool, ends);
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.load());
        rig.quillet().show();
        QVERIFY(QTest::qWaitForWindowActive(&rig.quillet()));
        rig.onButton(3)->click();
        rig.board().clearLog();
        ColourButton *target = rig.button(button);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(rig.quillet().windowHandle(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));

        if (lines.isEmpty())
            QVERIFY(!rig.board().waitForLines(1, 100));
        QCOMPARE(rig.received(), lines);
        QCOMPARE(rig.platform.ended, ends);
        for (QPushButton *each : rig.quillet().findChildren<QPushButton *>())
            QVERIFY2(!each->isDefault() && !each->autoDefault(), qPrintable(each->objectName()));
    }

    // What a screen reader says for each button: its channel, with the name the setup file
    // gives it, and what it does; the ON buttons also say the state they show.
    void accessibleNamesAndStates()
    {
        ProgramRun rig(SetupVariant::Quillet);
        rig.folder.writeFile(QStringLiteral("QuilletSetup.dat"),
                             SetupText({"Main Power", "Router", "Pump", "Modem", "NAS", "Camera",
                                        "Gate", "Fan", "  ", "Spare"}));
        rig.board().setRelay(3, true);
        QVERIFY(rig.load());

        QCOMPARE(rig.onButton(3)->accessibleName(), QStringLiteral("Channel 3, Pump: switch on"));
        QCOMPARE(rig.offButton(3)->accessibleName(), QStringLiteral("Channel 3, Pump: switch off"));
        QCOMPARE(rig.onButton(10)->accessibleName(),
                 QStringLiteral("Channel 10, Spare: switch on"));
        QCOMPARE(rig.offButton(9)->accessibleName(), QStringLiteral("Channel 9: switch off"));
        QCOMPARE(rig.button(QStringLiteral("cmdAllOff"))->accessibleName(),
                 QStringLiteral("All channels: switch off"));
        QCOMPARE(rig.button(QStringLiteral("cmdRefresh"))->accessibleName(),
                 QStringLiteral("Refresh: read the relays' state"));
        QCOMPARE(rig.button(QStringLiteral("cmdExit"))->accessibleName(), QStringLiteral("Exit"));

        QCOMPARE(rig.onButton(3)->accessibleDescription(), QStringLiteral("on"));
        QCOMPARE(rig.onButton(4)->accessibleDescription(), QStringLiteral("off"));
        QCOMPARE(rig.offButton(3)->accessibleDescription(), QString());
        rig.onButton(4)->click();
        QCOMPARE(rig.onButton(4)->accessibleDescription(), QStringLiteral("on"));
        rig.button(QStringLiteral("cmdAllOff"))->click();
        for (int i = 1; i <= 10; ++i)
            QCOMPARE(rig.onButton(i)->accessibleDescription(), QStringLiteral("off"));
    }

    void endingTheProgram_data()
    {
        QTest::addColumn<Ending>("how");
        QTest::newRow("EXIT clicked") << Ending::ExitClicked;
        QTest::newRow("Alt+X") << Ending::AltX;
        QTest::newRow("window closed") << Ending::WindowClosed;
    }

    void endingTheProgram()
    {
        QFETCH(Ending, how);
        ProgramRun rig(SetupVariant::Quillet);
        QVERIFY(rig.load());
        rig.quillet().show();
        QVERIFY(QTest::qWaitForWindowActive(&rig.quillet()));
        rig.onButton(5)->click();
        rig.board().clearLog();

        rig.end(how);

        QTRY_VERIFY_WITH_TIMEOUT(rig.platform.ended, 2000);
        QCOMPARE(rig.platform.exitCode, 0);
        // Nothing goes out on the way: relay 5 stays on.
        QVERIFY(!rig.board().waitForLines(1, 100));
        QCOMPARE(rig.board().relays()[4], true);
    }
};

QTEST_MAIN(TestQuillet)
#include "tst_quillet.moc"
