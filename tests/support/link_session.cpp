// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/link_session.h"

// Sets up one relay link for a test, in the order emulator, setup file, port.
LinkSession::LinkSession(SetupVariant variant, RelayEmulator::Options options)
    : variant(variant), folder(std::move(options))
{
    platform.clock = steppingClock(0, 1000);
}

void LinkSession::writeSetup()
{
    if (variant == SetupVariant::Brenlow)
        folder.writeBrenlowSetup(4, baud);
    else
        folder.writeQuilletSetup(4, baud);
}

bool LinkSession::prepare()
{
    if (!folder.startEmulator(4))
        return false;
    writeSetup();
    return true;
}

bool LinkSession::open()
{
    // Short-circuiting leaves the link untouched if the emulator fails; success also needs the
    // port itself to report open.
    return prepare() && link.OpenPort(variant) && port.PortOpen();
}
