// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/window_platform.h"

// The platform of the real programs, on a running QApplication: QMessageBox (its text also
// on standard error), a monotonic clock, and std::exit after releasing the window's port.
class DesktopPlatform : public WindowPlatform
{
public:
    std::uint32_t tickCount() override;
    std::uint64_t tickMicroseconds() override;
    void processEvents(int maxWaitMs) override;
    void processEventsFor(std::uint64_t maxWaitUs) override;
    void showMessage(const Message &message) override;
    void endProcess(int exitCode) override;
};
