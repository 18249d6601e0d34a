// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/layout.h"
#include "bench/session.h"
#include "bench/x_display.h"
#include "emulator/relay_emulator.h"

#include <optional>
#include <string>
#include <vector>

// The moments a run is measured by: a window mapped and painted, a click released, a line at
// the emulator, a pixel recoloured; and the process's CPU and memory. What does not come
// fails the rig (Fail).

// The window of a running program as the X server shows it.
struct Window {
    xcb_window_t id = XCB_NONE;
    Point origin;
};

Window FindWindow(XDisplay &x, pid_t pid, Point expectedSize, Clock::time_point deadline,
                  Clock::time_point *mappedAt);

// A pixel change as the benchmark counts it (its moment and uncertainty); the detection's
// spread is kept as a figure. Fails the rig with missing when the colour does not show by the
// deadline.
XDisplay::Seen WaitForPixel(XDisplay &x, xcb_window_t window, Point at, Rgb colour,
                            Clock::time_point deadline, const std::string &missing);

// Press, hold as a hand would, release; returns the moment of the release.
Clock::time_point Click(XDisplay &x, const Window &window, const TwipsBox &button);

// Line index (from 0) the emulator received, which must be expected.
RelayEmulator::ReceivedLine LineNumber(RelayEmulator &emulator, std::size_t index,
                                       const std::string &expected);

// The least time the line allows a figure that includes these command lines (each with its
// LF) and as many status exchanges (the request and the least of a reply a reader must see),
// at a baud rate: their bytes' line time, ten bits a byte, as the emulator paces them.
double LineFloorMs(int baud, const std::vector<std::string> &lines, int exchanges = 0);

// CPU used inside the settle, scaled to the whole settle, and the wake-ups in the part of it
// sampled. Returns when the settle started.
Clock::time_point SampleSettle(Session &session, const std::string &tag);

// How late the open watch (OpenWatch) stamps an open: a pty's slave opened n times, each from
// open()'s return to its stamp (below 0 when the watch stamped it before the opener ran on),
// kept as a figure of the rig. Returns whether the watch ran at real-time priority.
bool MeasureOpenWatch(int n);

// How much of the settle is sampled, in ms.
double SettleSampledMs();

// The peak resident memory (VmHWM) and the private dirty memory now (smaps_rollup), in MiB.
void RecordMemory(Session &session, const std::string &tag);

// Start-up as far as the window: mapped and first painted, from the start and from the end of
// the settle; painted no sooner than paintedFloorMs after the settle's end (what the line
// takes for what the window shows first), or the rig fails.
struct StartUp {
    Window window;
    Clock::time_point settleEnd;
};

StartUp WaitForWindow(XDisplay &x, Session &session, Clock::time_point opened, Point clientSize,
                      Point swatch, const std::string &tag, double paintedFloorMs);
