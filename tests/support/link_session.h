// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/window_link.h"
#include "link/serial_port.h"
#include "link/setup_file.h"
#include "tests/support/fake_platform.h"
#include "tests/support/message_texts.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/sent_lines.h"

// The relay link of one program (by its setup variant) in a scratch folder, with the emulator
// as COM4 and the settle passed by a scripted clock. Members are made and torn down in order.
class LinkSession
{
public:
    explicit LinkSession(SetupVariant variant,
                         RelayEmulator::Options options = ScratchFolder::quickBoard());

    // The variant's setup file for COM4 at baud (Brenlow: a 5 s cycle; Quillet: named channels).
    void writeSetup();
    // Starts the emulator as COM4 and writes the setup file.
    [[nodiscard]] bool prepare();
    // prepare(), then opens the link on the port.
    [[nodiscard]] bool open();

    RelayEmulator &board() { return folder.emulator(); }
    QStringList received() { return ReceivedLines(board(), port); }
    QStringList messages() const { return MessageTexts(platform.messages); }

    SetupVariant variant;
    QString baud = QStringLiteral("9600");

    ScratchFolder folder;
    MSComm port;
    FakePlatform platform;
    WindowLink link{port, platform};
};
