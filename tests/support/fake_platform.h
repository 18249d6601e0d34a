// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/window_platform.h"

#include <QList>
#include <functional>

// Records message boxes and process ends instead of showing or doing them. The clock is the
// real one unless a script is set; the event pump is the real one.
class FakePlatform : public WindowPlatform
{
public:
    std::uint32_t tickCount() override;
    std::uint64_t tickMicroseconds() override;
    void processEvents(int maxWaitMs) override;
    void showMessage(const Message &message) override;
    void endProcess(int exitCode) override;

    // Each reading of the clock returns clock(); e.g. a counter that steps 500 ms a reading.
    std::function<std::uint32_t()> clock;
    // When set, the microsecond readings, recorded in fineReadings; else the tick's.
    std::function<std::uint64_t()> fineClock;
    // Called once per processEvents, after the real pump (e.g. to make the emulator send).
    std::function<void()> onPump;
    // Longest real wait a pump may make; by default none with a scripted clock and as asked
    // with the real one.
    int maxRealWaitMs = -1;

    QList<Message> messages;
    QList<std::uint32_t> tickReadings;
    QList<std::uint64_t> fineReadings;
    int pumps = 0;
    bool ended = false;
    int exitCode = -1;
};

// A clock that starts at start and steps by step on every reading.
std::function<std::uint32_t()> steppingClock(std::uint32_t start, std::uint32_t step);
