// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/relay_status.h"
#include "relayctl/exit_status.h"
#include "relayctl/request.h"

#include <QString>

#include <cstdio>

// The relays as the board reported them, one line each, relay 1 first: " 3 on   Pump"; for
// status and is-on with relays named, only those.
QString StatusText(const RelayStatus &status, const Request &request);

// The same for scripts, one line, the keys in alphabetical order:
// {"relays":[{"name":"Pump","on":false,"relay":1},...],"status":"0010000000"}; a relay without
// a name has no "name"; "status" is always all the board reported.
QString StatusJson(const RelayStatus &status, const Request &request);

// A failure for scripts, one line: {"error":"...","exit":5,"relays":[...],"status":"..."},
// "relays" and "status" only when the board reported its relays (then all of them).
QString FailureJson(const Failure &failure, const RelayStatus &status, const Request &request);

// The setup file's channel names, as the relays are matched against them: "3\tPump" a line,
// unnamed relays left out; as JSON {"names":[{"name":"Pump","relay":3},...]}.
QString NamesText(const Request &request);
QString NamesJson(const Request &request);

// A message as one line of the terminal: a control character, which a word of the command line
// or of a setup file may hold, is shown as a C escape (a line feed as \n, an escape as \x1b)
// instead of breaking the line or reaching the terminal as a command.
QString OneLine(const QString &text);

// Writes text to stream, in the locale's encoding, and flushes it at once.
void Print(std::FILE *stream, const QString &text);

// Writes "relayctl: <text>" and a line end to standard error, the text as OneLine shows it:
// every failure relayctl reports goes through here.
void PrintFailure(const QString &text);
