// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/scratch_folder.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>

// One run of the real relayctl.
struct RelayctlResult {
    int exitCode = -1; // -1: it did not end by itself
    QString out;
    QString err;
    std::chrono::steady_clock::time_point started;
    qint64 ms = 0;
};

// The emulator as COM4 in a scratch folder that is relayctl's working folder. The pty's HUPCL
// is cleared first, as an earlier relayctl call leaves it, so that an open waits for no
// restart unless the test asks for one.
class RelayctlRig
{
public:
    explicit RelayctlRig(RelayEmulator::Options options = ScratchFolder::quickBoard());

    [[nodiscard]] bool start(bool hangUpOnClose = false);
    // start(), with a Quillet setup file for COM4 in the folder and the board's relays set.
    [[nodiscard]] bool start(const QString &relays);

    RelayEmulator &board() { return folder.emulator(); }
    std::string device() { return board().devicePath(); }

    // The board's relays from a row such as "0010000000", relay 1 first; and back.
    void setRelays(const QString &row);
    QString relays();

    // relayctl with these arguments, in the folder, until it ends or timeoutMs.
    RelayctlResult run(const QStringList &arguments, int timeoutMs = 20000);
    // The same with another relayctl (a copy elsewhere, beside modules of its own).
    RelayctlResult run(const QString &program, const QStringList &arguments, int timeoutMs = 20000);
    // `relayctl pulse 3 SECONDS` started in process; true once relay 3 is on and checked.
    // inChild runs in the child before relayctl starts (to set a signal's disposition).
    [[nodiscard]] bool startLongPulse(QProcess &process, const std::function<void()> &inChild = {},
                                      const QString &seconds = QStringLiteral("60"));

    // Every line the board took, once all that was sent has arrived: a mark written behind
    // them on the port comes in last.
    QStringList received();

    ScratchFolder folder;
    // The environment run() starts relayctl in.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// The relayctl the build made.
QString RelayctlBinary();

// What `relayctl status` prints for a row such as "0010000000", with names when given.
QString StatusLines(const QString &row, const QStringList &names = {});

// The names writeQuilletSetup gives: "Channel 1" to "Channel 10".
QStringList ChannelNames();
