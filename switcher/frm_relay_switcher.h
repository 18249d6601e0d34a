// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "protocol.h"
#include "quillet_version.h"
#include "relay_link.h"
#include "serial_port.h"

#include <QColor>
#include <QWidget>
#include <array>

class ColourButton;
class Platform;
class QLabel;

// Quillet's window: one named channel per relay with ON and OFF, ALL OFF, REFRESH and the status
// the controller reports. The ON buttons' colours are the only record of which relays are on.
class frmRelaySwitcher : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RelayCount = protocol::RelayCount;
    static inline const QColor OffGreen{0, 128, 0};
    static inline const QColor OnGreen{0, 255, 0};

    explicit frmRelaySwitcher(Platform &platform, QWidget *parent = nullptr);

    // What the window does before it is first shown: read the setup, open the port, read the
    // relays' state. False when the setup file could not be used and the process is ending.
    bool Load();

    // Channels 1 to RelayCount.
    ColourButton *cmdON(int relay) const { return m_cmdON.at(relay); }
    ColourButton *cmdOFF(int relay) const { return m_cmdOFF.at(relay); }
    QLabel *lblRelay(int relay) const { return m_lblRelay.at(relay); }

    MSComm MSComm1;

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

    Platform &m_platform;
    RelayLink m_link;

    std::array<ColourButton *, RelayCount + 1> m_cmdON{};  // [0] unused
    std::array<ColourButton *, RelayCount + 1> m_cmdOFF{}; // [0] unused
    std::array<QLabel *, RelayCount + 1> m_lblRelay{};     // [0] unused
    ColourButton *cmdRefresh = nullptr;
    ColourButton *cmdAllOff = nullptr;
    ColourButton *cmdExit = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *lblStatus = nullptr;
};
