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

// The references taken between a program's clicks: the bare window's clicks (each figure
// kept, and returned for the program's click that follows to be paired with) and the ideal
// client's lines and exchanges. Each fails the rig (Fail) when it gets no answer.
class References
{
public:
    References(XDisplay &x, const Config &config, const std::filesystem::path &folder,
               IdealClient &ideal, int baud);

    // The bare window, started once the program's own window is up.
    void start();

    // The early button: click to "RELAY 01 ON" on the wire, kept as a figure; returns that
    // time less the line's own (its bytes at the baud rate, as the emulator paces them), in
    // ms, so that a program's click that writes a line of another length pairs with it.
    double earlyClick();
    // REFRESH, the board's relay 1 switched first so that the ON button changes: click to the
    // answer painted, in ms.
    double bareRefresh(bool on);
    // ALL OFF, relay 1 on and shown on before: click to the answer painted, in ms.
    double bareAllOff();

    double idealLine(const std::string &text, const std::string &figure);
    double idealExchange(const std::vector<std::string> &before, const std::string &figure);

private:
    // A click on the bare window's REFRESH or ALL OFF (with its OFF lines), the board's relay 1
    // switched first so that the ON button must show on (or off): click to the answer painted,
    // in ms, kept as a figure. answer first turns the button over, by a REFRESH of its own,
    // when it already shows what the answer will say.
    double answer(const TwipsBox &button, bool on, const std::string &figure,
                  const std::vector<std::string> &lines);
    double timedAnswer(const TwipsBox &button, bool on, const std::string &figure,
                       const std::vector<std::string> &lines);

    XDisplay &m_x;
    const Config &m_config;
    IdealClient &m_ideal;
    int m_baud;
    Session m_bare;
    Window m_window;
    bool m_shownOn = false; // as the bare window starts
};
