// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/setup_file.h"
#include "link/setup_layouts.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The rule each kind of field is read by, and the words when a value breaks it.
namespace setupfile {

// Why a value that was read cannot be used: the rest of the message after "file, line n: ",
// and more detail for underneath.
struct Refusal {
    QString text;
    QString secondary;
};

// Checks one value by its row's rule and puts it into the record; hands a name to the sink.
std::optional<Refusal> TakeValue(const FieldRow &row, const QByteArray &bytes, SetupRecord &record,
                                 const RelayNameSink &sink);

} // namespace setupfile
