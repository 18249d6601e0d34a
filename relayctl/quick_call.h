// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "relayctl/commands.h"

#include <optional>
#include <string>
#include <vector>

// relayctl's quick path: the plain calls a script makes most (status, is-on, on, off, all-off on
// a named port) carried out without loading Qt, whose libraries take most of a call's time.
// Anything else, and any call that does not go exactly as asked, is left to relayctl on Qt
// (relayctl-qt), which carries every call out and says what went wrong: the quick path prints
// nothing of its own and never fails a call.

// A call the quick path takes: the port, its rate, what to do and the relays named.
struct QuickCall {
    Command command = Command::Status;
    std::string device;
    long baud = 0;
    std::vector<int> relays; // as given, each once
};

// The call these arguments (main's, the program's name first) and the environment ask for,
// when the quick path takes it: only --port (a device, not a port number), --baud (a rate the
// system names), RELAYCTL_PORT and RELAYCTL_BAUD as their defaults, and relays by number. Else
// nothing, and relayctl on Qt reads the command line.
std::optional<QuickCall> ReadQuickCall(int argc, const char *const *argv);
