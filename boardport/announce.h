// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <string>

// How a stand-in for the board comes up as a program (relay-emulator, uno-sim): it starts,
// makes the link a program in another folder opens (COM4, say) when asked, and prints its
// device as the first line, so that a script can read where the board is. On failure it says
// why on stderr, after the program's name, and returns false.
template <class Board>
bool StartAndAnnounce(Board &board, const std::string &linkPath, const char *program)
{
    if (!board.start() || (!linkPath.empty() && !board.link(linkPath))) {
        std::fprintf(stderr, "%s: %s\n", program, board.error().c_str());
        return false;
    }
    std::printf("%s\n", board.devicePath().c_str());
    std::fflush(stdout);
    return true;
}
