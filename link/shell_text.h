// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// A path as one word of a shell command that a message tells the operator to type: as it is
// when the shell takes it so, otherwise in single quotes.
QString ShellQuoted(const QString &path);
