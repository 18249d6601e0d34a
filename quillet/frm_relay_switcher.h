// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/colour_button.h"
#include "desktop/panel_colours.h"
#include "desktop/window_link.h"
#include "link/protocol.h"
#include "link/serial_port.h"

#include <QLabel>
#include <QWidget>
#include <array>

class WindowPlatform;

// Quillet's window: one named channel per relay with ON and OFF, ALL OFF, REFRESH and the status
// the controller reports. The ON buttons' colours are the only record of which relays are on.
class frmRelaySwitcher : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RelayCount = protocol::RelayCount;
    static constexpr QColor OffGreen = PanelColour::OffGreen;
    static constexpr QColor OnGreen = PanelColour::OnGreen;

    explicit frmRelaySwitcher(WindowPlatform &platform, QWidget *parent = nullptr);

    // What the window does before it is first shown: read the setup, open the port, read the
    // relays' state. False when the setup file could not be used and the process is ending.
    bool Load();

    // The control arrays, indexed like the relays: 1 to RelayCount.
    ColourButton *cmdON(int relay) { return &m_cmdON.at(std::size_t(relay - 1)); }
    ColourButton *cmdOFF(int relay) { return &m_cmdOFF.at(std::size_t(relay - 1)); }
    QLabel *lblRelay(int relay) { return &m_lblRelay.at(std::size_t(relay - 1)); }

    MSComm MSComm1;

    // The controls: members of the window, which the constructor makes its children in this
    // order, the control arrays' elements row by row between Label1 and cmdRefresh.
    QLabel Label3;
    QLabel Label1;
    ColourButton cmdRefresh;
    ColourButton cmdAllOff;
    QLabel Label2;
    QLabel lblStatus;
    ColourButton cmdExit;
    QLabel Label4;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Whether a port that never opened is reported again: not right after start-up, where
    // the open already said so.
    enum class ClosedPortWarning { Show, AlreadyShown };

    void RefreshRelays(ClosedPortWarning closedPort = ClosedPortWarning::Show);
    void SwitchOn(int relay);
    void SwitchOff(int relay);
    // Shows the command in lblStatus and sends it; when it cannot go out, the label goes back
    // and the port warning shows.
    bool SendCommand(int relay, bool on);
    // False when a line could not be sent; the lines before it went out.
    bool AllRelaysOff();
    void ShowNotResponding();
    // The accessible names of channel relay's ON and OFF buttons, with its name if it has one.
    void NameChannelButtons(int relay, const QString &name);

    WindowPlatform &m_platform;
    WindowLink m_link;

    std::array<ColourButton, RelayCount> m_cmdON;  // cmdON(1) first
    std::array<ColourButton, RelayCount> m_cmdOFF; // cmdOFF(1) first
    std::array<QLabel, RelayCount> m_lblRelay;     // lblRelay(1) first
};
