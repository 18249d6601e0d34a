// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"
#include "bench/ideal_client.h"
#include "bench/x_display.h"

#include <filesystem>

// One start of each kind, with its clicks and the references between them; each adds its
// samples, and fails the rig (Fail) when something it waits for does not come.

void RunBrenlow(XDisplay &x, const Config &config, const std::filesystem::path &folder, int baud,
                IdealClient &ideal);
void RunQuillet(XDisplay &x, const Config &config, const std::filesystem::path &folder, int baud,
                IdealClient &ideal);
// The minimal window: start-up, its memory (for information) and what one pixel reading costs
// when nothing draws; then the same window with a caption, whose memory is the reference.
void RunMinimal(XDisplay &x, const Config &config, const std::filesystem::path &folder);
// Whole processes against a board that does not reset: relayctl's status and its switch with
// the read-back, each paired with the same exchanges by the C client, the start of a trivial
// process, and the same by a pyserial one-liner.
void RunProcessExchanges(const Config &config, const std::filesystem::path &folder, int baud);
// All programs at once, each with its own emulator, then a quiet stretch: idle cost does not
// depend on what else idles, and one stretch keeps the whole benchmark short.
void RunIdle(const Config &config, const std::filesystem::path &folder);
