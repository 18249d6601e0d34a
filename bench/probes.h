// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/layout.h"
#include "bench/session.h"
#include "bench/x_display.h"
#include "emulator/relay_emulator.h"

#include <optional>
#include <string>

// The moments a run is measured by: a window mapped and painted, a click released, a line at
// the emulator, a pixel recoloured; and the process's CPU and memory.

// The window of a running program as the X server shows it.
struct Window {
    xcb_window_t id = XCB_NONE;
    Point origin;
};

std::optional<Window> FindWindow(XDisplay &x, pid_t pid, Point expectedSize,
                                 Clock::time_point deadline, Clock::time_point *mappedAt);

// A pixel change as the benchmark counts it; the detection's spread is kept as a figure.
std::optional<Clock::time_point> WaitForPixel(XDisplay &x, xcb_window_t window, Point at,
                                              Rgb colour, Clock::time_point deadline);

// Press, hold as a hand would, release; returns the moment of the release.
Clock::time_point Click(XDisplay &x, const Window &window, const TwipsBox &button);

// Line index (from 0) the emulator received, which must be expected.
std::optional<RelayEmulator::ReceivedLine> LineNumber(RelayEmulator &emulator, std::size_t index,
                                                      const std::string &expected);

// CPU used inside the settle, scaled to the whole settle, and the wake-ups in the part of it
// sampled. Returns when the settle started.
std::optional<Clock::time_point> SampleSettle(Session &session, const std::string &tag);

// How much of the settle is sampled, in ms.
double SettleSampledMs();

void RecordMemory(Session &session, const std::string &tag);

// Start-up as far as the window: mapped and first painted, from the start and from the end of
// the settle.
struct StartUp {
    Window window;
    Clock::time_point settleEnd;
};

std::optional<StartUp> WaitForWindow(XDisplay &x, Session &session, Clock::time_point opened,
                                     Point clientSize, Point swatch, const std::string &tag);
