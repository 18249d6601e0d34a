// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "relayctl/request.h"

// relayctl --broker lives in a module of its own (relayctl-broker, with the MQTT client and
// libmosquitto, which loads libssl and libcrypto), loaded only when --broker is given: a call
// on the port does not pay for loading them. The module lies in the program's folder's
// RELAYCTL_BROKER_MODULE, the same relative path in the build folder and the installed tree.

// The module's one entry point, RunThroughBroker (relayctl/broker_run.h), by this name.
extern "C" int relayctl_run_through_broker(const Request *request);
inline constexpr char BrokerEntryName[] = "relayctl_run_through_broker";

// Loads the module and runs the request through it; when it cannot be loaded, one line that
// says why and ExitStatus::Usage, as a relayctl built without MQTT ends.
int RunBrokerModule(const Request &request);
