// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/relay_link.h"
#include "link/setup_file.h"

#include <QString>

class WindowPlatform;

// The relay link as both windows start it and report on it: the setup file read, its FILE
// WARNING and the end of the process when it cannot be used, the port opened the windows'
// way and the settle waited out, and the "Serial Device on COM n Not Found!" warning with
// the reason underneath.
class WindowLink : public RelayLink
{
public:
    WindowLink(MSComm &port, WindowPlatform &platform);

    const SetupRecord &Setup() const { return m_setup; }

    // Reads the setup file (ending the process after a "FILE WARNING" when it cannot be used),
    // opens the port with the open, close, open sequence and waits SettleMs for the board
    // while events are processed, or shows the port-not-found warning. Returns false when the
    // setup file could not be used (the platform was asked to end the process).
    bool OpenPort(SetupVariant variant, const RelayNameSink &sink = {});

    // The "Serial Device on COM n Not Found!" warning, with the port's reason underneath.
    void ShowPortNotFound();

    // The text of that warning for this setup's port.
    QString PortNotFoundText() const;

private:
    WindowPlatform &m_platform;
    SetupRecord m_setup;
};
