// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/board_choice.h"
#include "console/failure.h"
#include "link/relay_status.h"

#include <QList>
#include <QString>

// Relays 1 to RelayCount.
QList<int> AllRelays();

// The relays shown, as the board reported them, one line each: " 3 on   Pump".
QString StatusText(const RelayStatus &status, const BoardChoice &board,
                   const QList<int> &shown = AllRelays());

// The same for scripts, one line, the keys in alphabetical order:
// {"relays":[{"name":"Pump","on":false,"relay":1},...],"status":"0010000000"}; a relay without
// a name has no "name"; "status" is always all the board reported.
QString StatusJson(const RelayStatus &status, const BoardChoice &board,
                   const QList<int> &shown = AllRelays());

// A failure for scripts, one line: {"error":"...","exit":5,"relays":[...],"status":"..."},
// "relays" and "status" only when the board reported its relays (then all of them).
QString FailureJson(const Failure &failure, const RelayStatus &status, const BoardChoice &board);

// The setup file's channel names, as the relays are matched against them: "3\tPump" a line,
// unnamed relays left out; as JSON {"names":[{"name":"Pump","relay":3},...]}.
QString NamesText(const BoardChoice &board);
QString NamesJson(const BoardChoice &board);
