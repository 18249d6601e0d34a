// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/link_timing.h"
#include "link/protocol.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The values of a program's setup file, read once at start from the working directory.
struct SetupRecord {
    std::int16_t CommPortNumber = 1;
    QString CommPortText = QStringLiteral("1"); // that field as the file holds it, for messages
    qint32 BaudRate =
        DefaultBaudRate;           // LowestBaudRate to HighestBaudRate, as the setup file gives it
    std::int16_t CycleSeconds = 0; // Brenlow only
    std::array<QString, protocol::RelayCount> RelayNames{}; // Quillet only; [0] is relay 1
};

enum class SetupVariant { Brenlow, Quillet };

// Receives relay i (1 to protocol::RelayCount) and its name right after the name is read.
using RelayNameSink = std::function<void(int relay, const QString &name)>;

// Why a setup file could not be used, in words for the "FILE WARNING" box.
struct SetupFailure {
    QString text;      // the box's main text
    QString secondary; // more detail (the folder looked in, the OS reason); may be empty
};

struct SetupResult {
    std::optional<SetupRecord> record; // set when the file was read in full
    SetupFailure failure;              // set when record is empty

    bool ok() const { return record.has_value(); }
};

QString SetupFileName(SetupVariant variant);

// The installed sample of the variant's setup file ("QuilletSetup.sample.dat" in the data
// folder beside the program's, share/relay-control); empty when there is none.
QString SampleSetupFile(SetupVariant variant);

// Reads the variant's setup file from the current working directory. Never shows anything
// and never ends the process: the caller decides (OpenPort shows the box and ends).
[[nodiscard]] SetupResult ReadSetup(SetupVariant variant, const RelayNameSink &sink = {});

// The same, from a named file; for the program's own file use ReadSetup above.
[[nodiscard]] SetupResult ReadSetupFile(SetupVariant variant, const QString &path,
                                        const RelayNameSink &sink = {});
