// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/platform.h"

// The relay link's platform for a program without windows: the monotonic clock and Qt's event
// pump. A program ends by returning from main, the port closed by its owner on the way.
class ConsolePlatform final : public Platform
{
public:
    std::uint32_t tickCount() override { return MonotonicTickCount(); }
    void processEvents(int maxWaitMs) override { PumpEvents(maxWaitMs); }
};
