// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "relayctl/commands.h"

#include <QString>

// "pulse RELAY SECONDS"
QString Form(const CommandEntry &entry);

// "status, is-on, on, ... or names"
QString CommandNames();
