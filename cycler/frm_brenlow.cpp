// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "frm_brenlow.h"

#include "brenlow_version.h"
#include "number_text.h"
#include "platform.h"
#include "protocol_qt.h"
#include "twips.h"

#include <QCloseEvent>
#include <QPalette>

namespace {

// Builds a window that switches relay 1 by hand or runs a timed on-then-off cycle over a serial
// link. The ON button's colour holds the relay's state: the click handlers read it to decide
// whether to send, and it changes only after a send has succeeded. A cycle disables the three
// relay buttons while Timer2 counts down on the label, and Timer1 ends it by sending the OFF. Load
// has to open the port before the buttons can do their work.
const QColor White{255, 255, 255};
const QColor Red{255, 0, 0};
const QColor LightGrey{192, 192, 192};

// A null text keeps the label's own text colour, as Label4 does.
void styleLabel(QLabel &label, const QColor &background, const QColor *text,
                Qt::Alignment alignment)
{
    // A label does not fill its background by default, so the Window colour set below would not
    // show without this.
    label.setAutoFillBackground(true);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, background);
    if (text)
        palette.setColor(QPalette::WindowText, *text);
    label.setPalette(palette);
    label.setAlignment(alignment);
    label.setWordWrap(true);
}

} // namespace

// Zero or less stops the timer, because QTimer itself takes an interval of 0 as firing on each
// pass of the event loop. A positive value restarts a running timer from its full length.
void setInterval(QTimer &timer, int ms)
{
    if (ms <= 0) {
        timer.stop();
        timer.setInterval(0);
    } else {
        timer.start(ms);
    }
}

frmBrenlow::frmBrenlow(Platform &platform, QWidget *parent)
    : QWidget(parent), Label3(QStringLiteral("Brenlow Relay Controller"), this),
      cmdPulse(QStringLiteral("Cycle Power"), PulseReady, this), lblWait(this),
      Label1(QStringLiteral("Cycles relay # 1.   NOTE: RELAY #1 IS OFF DURING REGULAR OPERATION!"),
             this),
      cmdON(QStringLiteral("ON"), OffGreen, this), cmdOFF(QStringLiteral("OFF"), DarkRed, this),
      cmdExit(QStringLiteral("E&XIT"), DarkRed, this),
      Label4(QStringLiteral("Brenlow " BRENLOW_VERSION " - relay 1 cycler"), this),
      m_platform(platform), m_link(MSComm1, platform)
{
    setObjectName(QStringLiteral("frmBrenlow"));
    setWindowTitle(QStringLiteral("Brenlow Control for Arduino Uno (Quillet.ino)"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, White);
    setPalette(palette);
    resize(Twips(7080), Twips(3870));

    const QFont buttonFont = PointFont(QStringLiteral("MS Sans Serif"), 13.5, true);
    const auto place = [](QWidget &control, const char *name, const QRect &pixels) {
        control.setObjectName(QLatin1String(name));
        control.setGeometry(pixels);
    };

    place(Label3, "Label3", TwipsRect(1440, 120, 5175, 375));
    styleLabel(Label3, White, &Red, Qt::AlignLeft | Qt::AlignTop);
    Label3.setFont(buttonFont);

    place(cmdPulse, "cmdPulse", TwipsRect(2400, 600, 2160, 675));
    cmdPulse.setFont(buttonFont);

    place(lblWait, "lblWait", TwipsRect(2160, 1320, 2655, 495));
    styleLabel(lblWait, White, &Red, Qt::AlignHCenter | Qt::AlignTop);
    lblWait.setFont(PointFont(QStringLiteral("MS Sans Serif"), 18, true));

    place(Label1, "Label1", TwipsRect(720, 1920, 5895, 255));
    styleLabel(Label1, White, &Red, Qt::AlignLeft | Qt::AlignTop);
    Label1.setFont(PointFont(QStringLiteral("Calibri"), 9.75, true));

    place(cmdON, "cmdON", TwipsRect(2640, 2310, 790, 560));
    cmdON.setFont(buttonFont);
    place(cmdOFF, "cmdOFF", TwipsRect(3720, 2310, 790, 560));
    cmdOFF.setFont(buttonFont);
    place(cmdExit, "cmdExit", TwipsRect(2640, 3000, 1920, 560));
    cmdExit.setFont(buttonFont);

    place(Label4, "Label4", TwipsRect(1440, 3600, 4335, 240));
    styleLabel(Label4, LightGrey, nullptr, Qt::AlignHCenter | Qt::AlignTop);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    MSComm1.setObjectName(QStringLiteral("MSComm1"));
    // The cycle length is what the operator set; coarse timers may be off by 5 %.
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer2.setTimerType(Qt::PreciseTimer);

    // What a screen reader says for each button; the ON button also tells the state it shows.
    cmdPulse.setAccessibleName(QStringLiteral("Cycle power"));
    cmdON.setAccessibleName(QStringLiteral("Relay 1: switch on"));
    cmdOFF.setAccessibleName(QStringLiteral("Relay 1: switch off"));
    cmdExit.setAccessibleName(QStringLiteral("Exit"));
    // Uses the same two colours as the click handlers, so the spoken state follows each
    // setBackground.
    cmdON.describeState(OnGreen, OffGreen);

    // Tab goes ON, OFF, EXIT, Cycle Power, although Cycle Power stands at the top of the window.
    setTabOrder(&cmdON, &cmdOFF);
    setTabOrder(&cmdOFF, &cmdExit);
    setTabOrder(&cmdExit, &cmdPulse);
    cmdON.setFocus();

    connect(&cmdON, &QPushButton::clicked, this, &frmBrenlow::cmdON_Click);
    connect(&cmdOFF, &QPushButton::clicked, this, &frmBrenlow::cmdOFF_Click);
    connect(&cmdPulse, &QPushButton::clicked, this, &frmBrenlow::cmdPulse_Click);
    connect(&cmdExit, &QPushButton::clicked, this, &frmBrenlow::EndProgram);
    connect(&Timer2, &QTimer::timeout, this, &frmBrenlow::Timer2_Timer);
    connect(&Timer1, &QTimer::timeout, this, &frmBrenlow::Timer1_Timer);
    connect(&MSComm1, &MSComm::OnComm, this, [this] { m_link.DrainInput(); });
}

bool frmBrenlow::Load()
{
    return m_link.OpenPort(SetupVariant::Brenlow);
}

// The handlers call this before looking at any colour, so a click that would send nothing still
// tells the operator that the port is gone.
bool frmBrenlow::PortReady()
{
    if (m_link.PortState().ok())
        return true;
    m_link.ShowPortNotFound();
    return false;
}

// Shows the failure itself, so a caller only has to leave its buttons as they are on false.
bool frmBrenlow::Send(const QString &text)
{
    if (m_link.SendLine(text).ok())
        return true;
    m_link.ShowPortNotFound();
    return false;
}

void frmBrenlow::ShowCountdown()
{
    lblWait.setText(QStringLiteral("-") + NumberText(Countdown));
}

void frmBrenlow::cmdON_Click()
{
    if (!PortReady())
        return;
    // The colour is tested first, so a second click on ON sends nothing. A failed send leaves the
    // colour alone, and the click can be repeated.
    if (cmdON.background() == OffGreen && Send(protocol::QText(protocol::BrenlowOn)))
        cmdON.setBackground(OnGreen);
}

void frmBrenlow::cmdOFF_Click()
{
    if (!PortReady())
        return;
    // The window starts with the ON button at OffGreen, so OFF sends nothing until an ON or a
    // cycle has gone out.
    if (cmdON.background() == OnGreen && Send(protocol::QText(protocol::BrenlowOff)))
        cmdON.setBackground(OffGreen);
}

void frmBrenlow::cmdPulse_Click()
{
    // The ON is sent whatever the ON button shows; a relay that was already on is therefore off
    // after the cycle.
    if (!PortReady() || !Send(protocol::QText(protocol::BrenlowOn)))
        return;
    cmdPulse.setBackground(PulseRunning);
    Countdown = m_link.Setup().CycleSeconds;
    ShowCountdown();
    // Has to come before the buttons are disabled: disabling moves the focus on, and the button
    // that had it could no longer be told.
    HoldFocusWhileCycling();
    cmdPulse.setEnabled(false);
    cmdON.setBackground(OnGreen);
    cmdON.setEnabled(false);
    cmdOFF.setEnabled(false);
    // Both timers start together: with CycleSeconds 10 and m_secondLength 1000, Timer1 runs 10000
    // ms while Timer2 ticks each 1000 ms and takes the label down from -10.
    setInterval(Timer2, m_secondLength);
    setInterval(Timer1, int(Countdown) * m_secondLength);
}

void frmBrenlow::Timer2_Timer()
{
    // Keeps a late tick from taking the count below zero.
    if (Countdown >= 1) {
        --Countdown;
        ShowCountdown();
    }
}

void frmBrenlow::Timer1_Timer()
{
    setInterval(Timer2, 0);
    // Not through Send, which would show its message at once; here the buttons, focus and label
    // are restored before the operator is told.
    const LinkResult sent = m_link.SendLine(protocol::QText(protocol::BrenlowOff));
    cmdPulse.setBackground(PulseReady);
    // A QTimer repeats unless made single-shot, so a timer left running would send the OFF again
    // one cycle length later.
    setInterval(Timer1, 0);
    cmdPulse.setEnabled(true);
    cmdON.setEnabled(true);
    cmdOFF.setEnabled(true);
    // Follows the enabling above, since a disabled button cannot take the focus.
    GiveFocusBack();
    // When the OFF did not go out the relay was last switched on, and the window says so.
    if (sent.ok())
        cmdON.setBackground(OffGreen);
    lblWait.clear();
    if (!sent.ok())
        m_link.ShowPortNotFound();
}

void frmBrenlow::HoldFocusWhileCycling()
{
    // The toolkit moves the focus off a button it disables, on to the next one that takes
    // it: EXIT, whatever button was used to start the cycle. The window keeps the focus
    // instead, where a key does nothing, as it did on the disabled button on the original
    // panel; Tab still reaches EXIT on purpose.
    QWidget *focused = focusWidget();
    // Focus on EXIT is left alone, as that button stays enabled. The flag tells GiveFocusBack that
    // there is something to undo.
    if (focused == &cmdPulse || focused == &cmdON || focused == &cmdOFF) {
        m_focusHeld = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void frmBrenlow::GiveFocusBack()
{
    if (!m_focusHeld)
        return;
    // Cleared even when the operator has moved the focus, so one hold is answered at most once.
    m_focusHeld = false;
    // Unless the operator has moved it on meanwhile.
    if (focusWidget() == this || !focusWidget())
        cmdPulse.setFocus(Qt::OtherFocusReason);
}

void frmBrenlow::EndProgram()
{
    // Nothing may reach the controller once the program is told to end.
    setInterval(Timer1, 0);
    setInterval(Timer2, 0);
    m_platform.endProcess(0);
}

void frmBrenlow::closeEvent(QCloseEvent *event)
{
    // Closing the window by its frame takes the same way out as EXIT, so both timers are stopped
    // here too.
    EndProgram();
    event->accept();
}
