// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/colour_button.h"
#include "desktop/panel_colours.h"
#include "desktop/window_link.h"
#include "link/serial_port.h"

#include <QColor>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class WindowPlatform;
class QCloseEvent;

// Brenlow's window: switches relay 1 by hand, or cycles its power for the setup file's number
// of seconds with a countdown. The colour of cmdON is the only record of the relay's state.
class frmBrenlow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QColor OffGreen = PanelColour::OffGreen;
    static constexpr QColor OnGreen = PanelColour::OnGreen;
    static constexpr QColor PulseReady{192, 192, 0};
    static constexpr QColor PulseRunning{255, 0, 0};

    explicit frmBrenlow(WindowPlatform &platform, QWidget *parent = nullptr);

    // What the window does before it is first shown: reads the setup file, brings the port
    // up and, when the open could not have reset the board, shows relay 1 as the board
    // reports it. False when the setup file could not be used and the process is ending.
    bool Load();

    // Milliseconds the timers take for one second: 1000 in the program; tests shorten it.
    void setSecondLength(int ms) { m_secondLength = ms; }
    int secondLength() const { return m_secondLength; }

    std::int16_t Countdown = 0;

    MSComm MSComm1;
    QTimer Timer1;
    QTimer Timer2;

    // The controls: members of the window, which the constructor makes its children in this
    // order.
    QLabel Label3;
    ColourButton cmdPulse;
    QLabel lblWait;
    QLabel Label1;
    ColourButton cmdON;
    ColourButton cmdOFF;
    ColourButton cmdExit;
    QLabel Label4;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cmdON_Click();
    void cmdOFF_Click();
    void cmdPulse_Click();
    void Timer2_Timer();
    void Timer1_Timer();
    void EndProgram();

    // False, after the port-not-found warning, when the controller cannot be reached.
    bool PortReady();
    // False, after the port-not-found warning, when the line could not go out.
    bool Send(const QString &text);
    void ShowCountdown();
    void HoldFocusWhileCycling();
    void GiveFocusBack();

    WindowPlatform &m_platform;
    WindowLink m_link;
    int m_secondLength = 1000;
    bool m_focusHeld = false; // the window holds the focus while a cycle runs
};
