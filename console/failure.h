// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/exit_status.h"

#include <QString>

// Why a command stopped: the status and one line for standard error that says what to do.
struct Failure {
    ExitStatus status = ExitStatus::Done;
    QString text;
};

// A usage error: nothing touched, the text saying what to give instead.
inline Failure UsageError(const QString &text)
{
    return {ExitStatus::Usage, text};
}
