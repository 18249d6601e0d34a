// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "relayctl/quick_call.h"

#include <optional>

// Carries a quick call out: its exit status once the board has confirmed all of it, the
// status printed for status. Otherwise nothing, nothing printed and the port as it was found,
// and relayctl on Qt carries the call out from the start. Only a switch's lines may have gone
// out by then: each sets a relay to a state, so that the same line again changes nothing.
std::optional<int> RunQuickCall(const QuickCall &call);
