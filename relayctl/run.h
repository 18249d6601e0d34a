// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QStringList>

// One relayctl call, from its arguments (the program's name first) to its exit status.
// Prints what the board reported on standard output, and every failure on standard error in
// one line that says what to do.
int RunRelayctl(const QStringList &arguments);
