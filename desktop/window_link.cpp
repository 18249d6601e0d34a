// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/window_link.h"

#include "desktop/window_platform.h"
#include "link/number_text.h"

WindowLink::WindowLink(MSComm &port, WindowPlatform &platform)
    : RelayLink(port, platform), m_platform(platform)
{
}

bool WindowLink::OpenPort(SetupVariant variant, const RelayNameSink &sink)
{
    const SetupResult setup = ReadSetup(variant, sink);
    if (!setup.ok()) {
        m_platform.showMessage(
            {QStringLiteral("FILE WARNING"), setup.failure.text, setup.failure.secondary});
        m_platform.endProcess(1);
        return false;
    }
    m_setup = *setup.record;

    // The setup file admits only rates a port takes; were one refused all the same, the port
    // would run at another: it stays closed, and the warning says why.
    const LinkResult opened = Open({.portNumber = m_setup.CommPortNumber,
                                    .settings = {.baud = m_setup.BaudRate},
                                    .openCloseOpen = true});
    if (opened.ok())
        Settle(SettleMs);
    else
        ShowPortNotFound();
    return true;
}

QString WindowLink::PortNotFoundText() const
{
    return QStringLiteral("Serial Device on COM") + NumberText(m_setup.CommPortNumber) +
           QStringLiteral(" Not Found!");
}

void WindowLink::ShowPortNotFound()
{
    QString reason = port().LastError();
    if (m_setup.CommPortNumber < 1) {
        // Say what the file holds: "x" reads as 0 as much as "0" does.
        const QString number = QString::number(m_setup.CommPortNumber);
        reason =
            m_setup.CommPortText == number
                ? QStringLiteral("Port numbers start at 1; the setup file's port number is %1.")
                      .arg(number)
                : QStringLiteral(
                      "Port numbers start at 1; the setup file's port number reads \"%1\" as %2.")
                      .arg(m_setup.CommPortText, number);
    }
    m_platform.showMessage({QStringLiteral("WARNING"), PortNotFoundText(), reason});
}
