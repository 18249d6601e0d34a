// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

// A broken property ends the run the way a crash does, so libFuzzer keeps the input.
[[noreturn]] inline void Violated(const char *property, const QString &detail = {})
{
    std::fprintf(stderr, "==fuzz== property violated: %s\n", property);
    if (!detail.isEmpty())
        std::fprintf(stderr, "==fuzz== %s\n", qUtf8Printable(detail.left(300)));
    std::abort();
}

inline void Require(bool holds, const char *property, const QString &detail = {})
{
    if (!holds)
        Violated(property, detail);
}
