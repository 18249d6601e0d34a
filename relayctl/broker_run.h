// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "relayctl/request.h"

// relayctl --broker URL: the request carried out by the relay-mqtt that holds the board, with
// the same output, --json and exit statuses as on the port, the bridge's reply being the
// board's confirmation. Without a broker or a bridge for the board there: ExitStatus::NoBridge
// and one line that says which.
int RunThroughBroker(const Request &request);
