// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/failure.h"
#include "relayctl/request.h"

#include <QList>
#include <QString>

#include <optional>

// " (relayctl --help)", the end of relayctl's usage errors.
extern const QString HelpHint;

// RELAY: a number from 1 to RelayCount, or a channel name from the setup file; else nothing,
// and failure says why.
std::optional<int> RelayFrom(const QString &text, const Request &request, Failure &failure);

// RELAY...'s word: all, a range such as 2-5, or one relay (RelayFrom).
std::optional<QList<int>> RelaysFrom(const QString &text, const Request &request, Failure &failure);
