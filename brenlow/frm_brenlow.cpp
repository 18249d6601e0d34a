// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "brenlow/frm_brenlow.h"

#include "brenlow/brenlow_layout.h"
#include "brenlow_version.h"
#include "desktop/fonts.h"
#include "desktop/panel_controls.h"
#include "desktop/twips.h"
#include "desktop/window_platform.h"
#include "link/number_text.h"
#include "link/protocol_qt.h"

#include <QCloseEvent>

using namespace PanelColour;

namespace {

// Stops the timer and leaves its interval at 0: what a timer that is not timing anything shows.
void StopTimer(QTimer &timer)
{
    timer.stop();
    timer.setInterval(0);
}

// Starts the timer afresh with a period of ms, its first period counted from now; a period of
// 0 or less stops it instead.
void RestartTimer(QTimer &timer, int ms)
{
    if (ms <= 0)
        StopTimer(timer);
    else
        timer.start(ms);
}

} // namespace

frmBrenlow::frmBrenlow(WindowPlatform &platform, QWidget *parent)
    : QWidget(parent), m_platform(platform), m_link(MSComm1, platform)
{
    setObjectName(QStringLiteral("frmBrenlow"));
    setWindowTitle(QStringLiteral("Brenlow Control for Arduino Uno (Quillet.ino)"));
    FillBackground(*this, White);
    resize(PixelSize(BrenlowLayout::Window));

    const auto redText = [](std::optional<QFont> font, Qt::Alignment alignment) {
        return LabelLook{White, Red, std::move(font), alignment, true};
    };
    SetUpLabel(Label3, *this, QStringLiteral("Label3"), QStringLiteral("Brenlow Relay Controller"),
               TwipsRect(BrenlowLayout::Label3), redText(PanelButtonFont(), Qt::AlignLeft));
    SetUpButton(cmdPulse, *this, QStringLiteral("cmdPulse"), QStringLiteral("Cycle Power"),
                PulseReady, TwipsRect(BrenlowLayout::cmdPulse));
    SetUpLabel(lblWait, *this, QStringLiteral("lblWait"), QString(),
               TwipsRect(BrenlowLayout::lblWait),
               redText(PointFont(QStringLiteral("MS Sans Serif"), 18, true), Qt::AlignHCenter));
    SetUpLabel(
        Label1, *this, QStringLiteral("Label1"),
        QStringLiteral("Cycles relay # 1.   NOTE: RELAY #1 IS OFF DURING REGULAR OPERATION!"),
        TwipsRect(BrenlowLayout::Label1),
        redText(PointFont(QStringLiteral("Calibri"), 9.75, true), Qt::AlignLeft));
    SetUpButton(cmdON, *this, QStringLiteral("cmdON"), QStringLiteral("ON"), OffGreen,
                TwipsRect(BrenlowLayout::cmdON));
    SetUpButton(cmdOFF, *this, QStringLiteral("cmdOFF"), QStringLiteral("OFF"), DarkRed,
                TwipsRect(BrenlowLayout::cmdOFF));
    SetUpButton(cmdExit, *this, QStringLiteral("cmdExit"), QStringLiteral("E&XIT"), DarkRed,
                TwipsRect(BrenlowLayout::cmdExit));
    SetUpLabel(Label4, *this, QStringLiteral("Label4"),
               QStringLiteral("Brenlow " BRENLOW_VERSION " - relay 1 cycler"),
               TwipsRect(BrenlowLayout::Label4),
               {LightGrey, QColor(), std::nullopt, Qt::AlignHCenter, true});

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
    cmdON.describeState(OnGreen, OffGreen);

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
    if (!m_link.OpenPort(SetupVariant::Brenlow))
        return false;
    // The window starts with relay 1 shown off because the open reset the board. When it
    // could not have (DTR stayed up since the last close), the relay keeps what it was
    // switched to, by this window or by another program: the window shows what the board
    // reports. A board that does not say is switched off, to match the window.
    if (MSComm1.PortOpen() && !MSComm1.OpenMayHaveReset()) {
        const StatusResult read = m_link.QueryStatus();
        if (read.ok())
            cmdON.setBackground(read.status->isOn(1) ? OnGreen : OffGreen);
        else
            Send(protocol::QText(protocol::BrenlowOff));
    }
    return true;
}

bool frmBrenlow::PortReady()
{
    if (m_link.PortState().ok())
        return true;
    m_link.ShowPortNotFound();
    return false;
}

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
    if (cmdON.background() == OffGreen && Send(protocol::QText(protocol::BrenlowOn)))
        cmdON.setBackground(OnGreen);
}

void frmBrenlow::cmdOFF_Click()
{
    if (!PortReady())
        return;
    if (cmdON.background() == OnGreen && Send(protocol::QText(protocol::BrenlowOff)))
        cmdON.setBackground(OffGreen);
}

void frmBrenlow::cmdPulse_Click()
{
    if (!PortReady() || !Send(protocol::QText(protocol::BrenlowOn)))
        return;
    cmdPulse.setBackground(PulseRunning);
    Countdown = m_link.Setup().CycleSeconds;
    ShowCountdown();
    HoldFocusWhileCycling();
    cmdPulse.setEnabled(false);
    cmdON.setBackground(OnGreen);
    cmdON.setEnabled(false);
    cmdOFF.setEnabled(false);
    RestartTimer(Timer2, m_secondLength);
    RestartTimer(Timer1, int(Countdown) * m_secondLength);
}

void frmBrenlow::Timer2_Timer()
{
    if (Countdown >= 1) {
        --Countdown;
        ShowCountdown();
    }
}

void frmBrenlow::Timer1_Timer()
{
    StopTimer(Timer2);
    const LinkResult sent = m_link.SendLine(protocol::QText(protocol::BrenlowOff));
    cmdPulse.setBackground(PulseReady);
    StopTimer(Timer1);
    cmdPulse.setEnabled(true);
    cmdON.setEnabled(true);
    cmdOFF.setEnabled(true);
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
    if (focused == &cmdPulse || focused == &cmdON || focused == &cmdOFF) {
        m_focusHeld = true;
        setFocus(Qt::OtherFocusReason);
    }
}

void frmBrenlow::GiveFocusBack()
{
    if (!m_focusHeld)
        return;
    m_focusHeld = false;
    // Unless the operator has moved it on meanwhile.
    if (focusWidget() == this || !focusWidget())
        cmdPulse.setFocus(Qt::OtherFocusReason);
}

void frmBrenlow::EndProgram()
{
    // Nothing may reach the controller once the program is told to end.
    StopTimer(Timer1);
    StopTimer(Timer2);
    m_platform.endProcess(0);
}

void frmBrenlow::closeEvent(QCloseEvent *event)
{
    EndProgram();
    event->accept();
}
