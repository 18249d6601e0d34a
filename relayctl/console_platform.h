// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/platform.h"

// The relay link's platform for a program without windows: the monotonic clock, Qt's event
// pump, messages on standard error, and an end that releases the port first.
class ConsolePlatform final : public Platform
{
public:
    std::uint32_t tickCount() override { return MonotonicTickCount(); }
    void processEvents(int maxWaitMs) override { PumpEvents(maxWaitMs); }
    void showMessage(const Message &message) override;
    void endProcess(int exitCode) override;
};
