// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/setup_file.h"

#include <QString>
#include <vector>

// The two programs' setup files, each a table of its fields in the order of the file.
namespace setupfile {

// What a value of the setup file holds, and so the rule it is read by.
enum class FieldKind {
    PortNumber,  // a whole number from -32768 to 32767
    BaudRate,    // a whole number from LowestBaudRate to HighestBaudRate
    CycleLength, // a whole number of seconds from 1 to 32767
    RelayName,   // any text
};

struct FieldRow {
    FieldKind kind;
    QString name;  // how the messages name it: "the port number"
    int relay = 0; // RelayName: the relay it names, 1 to protocol::RelayCount
};

// A program's setup file: its name, what the box says when it is missing (after the name),
// and its values in the order of the file, one line each in a file written as intended.
struct SetupLayout {
    QString fileName;
    QString missingText;
    std::vector<FieldRow> fields;
};

const SetupLayout &Layout(SetupVariant variant);

} // namespace setupfile
