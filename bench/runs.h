// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"
#include "bench/ideal_client.h"
#include "bench/x_display.h"

#include <filesystem>

// One start of each kind, with its clicks and the references between them; each adds its
// samples and returns false when the rig failed (said through Fail).

bool RunBrenlow(XDisplay &x, const Config &config, const std::filesystem::path &folder, int baud,
                IdealClient &ideal);
bool RunQuillet(XDisplay &x, const Config &config, const std::filesystem::path &folder, int baud,
                IdealClient &ideal);
// The minimal window: start-up, its memory (for information) and what one pixel reading costs
// when nothing draws; then the same window with a caption, whose memory is the reference.
bool RunMinimal(XDisplay &x, const Config &config, const std::filesystem::path &folder);
// Whole processes against a board that does not reset: relayctl's status and its switch with
// the read-back, beside the same exchanges by a pyserial one-liner and the ideal client, and
// the start of a trivial process.
bool RunProcessExchanges(const Config &config, const std::filesystem::path &folder, int baud,
                         IdealClient &ideal);
// All programs at once, each with its own emulator, then a quiet stretch: idle cost does not
// depend on what else idles, and one stretch keeps the whole benchmark short.
void RunIdle(const Config &config, const std::filesystem::path &folder);
