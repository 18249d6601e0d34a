// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"
#include "bench/ideal_client.h"
#include "bench/probes.h"
#include "bench/session.h"
#include "bench/x_display.h"

#include <filesystem>
#include <string>
#include <vector>

// The references of the line and of the click path, taken between the program's clicks.
class References
{
public:
    References(XDisplay &x, const Config &config, const std::filesystem::path &folder,
               IdealClient &ideal, int baud);

    // The bare Qt button, started once the program's own window is up.
    bool start();

    // One click of each bare button and the ideal client's write of the same line.
    bool bareClick();

    // A click on the bare window's reading button, the board's relay 1 switched first so that
    // its swatch changes: click to the answer painted.
    bool bareRefresh();

    bool idealLine(const std::string &text, const std::string &figure);
    bool idealExchange(const std::vector<std::string> &before, const std::string &figure);

private:
    XDisplay &m_x;
    const Config &m_config;
    IdealClient &m_ideal;
    int m_baud;
    Session m_bare;
    Window m_window;
    bool m_swatchOn = false; // as the bare window starts
};
