// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/references.h"

#include "bench/layout.h"
#include "bench/measure.h"
#include "bench/samples.h"
#include "link/protocol.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

// Every ideal exchange starts from a quiet line and a quiet emulator, as every click does: one
// written straight after another came out up to 0.1 ms shorter (its threads still running),
// and the programs' figures would have been measured against the quicker one.
constexpr auto QuietBeforeIdeal = 20ms;

} // namespace

References::References(XDisplay &x, const Config &config, const std::filesystem::path &folder,
                       IdealClient &ideal, int baud)
    : m_x(x), m_config(config), m_ideal(ideal), m_baud(baud),
      m_bare(folder / "bare-button", Paced(baud, false))
{
}

bool References::start()
{
    m_x.dropEvents();
    if (!m_bare.startEmulator() ||
        !m_bare.start(m_config.bin + "/minimal_window", "", "", {m_bare.com4().string()}))
        return false;
    const auto window = FindWindow(m_x, m_bare.pid(), MinimalClient, m_bare.started + 15s, nullptr);
    if (!window)
        return false;
    if (!WaitForPixel(m_x, window->id, MinimalSwatch, MinimalBackground, Clock::now() + 5s)) {
        Fail("the bare Qt button's window never showed");
        return false;
    }
    m_window = *window;
    std::this_thread::sleep_for(100ms);
    return true;
}

bool References::bareClick()
{
    const auto click = [&](const TwipsBox &button, const std::string &figure) {
        RelayEmulator &emulator = m_bare.emulator();
        emulator.clearLog();
        const Clock::time_point released = Click(m_x, m_window, button);
        const auto line = LineNumber(emulator, 0, std::string(protocol::BrenlowOn));
        if (!line)
            return false;
        Add(figure + Baud(m_baud) + ".wire", Milliseconds(line->at - released));
        std::this_thread::sleep_for(20ms);
        return true;
    };
    // The early button first: like a program's click it comes after the hand's move from
    // another window, when the process has been idle for as long; the stock one follows.
    return click(FairButton, "fair") && click(BareButton, "bare") &&
           idealLine(std::string(protocol::BrenlowOn), "bare");
}

bool References::bareRefresh()
{
    const bool on = !m_swatchOn;
    m_bare.emulator().setRelay(1, on);
    const Clock::time_point released = Click(m_x, m_window, ReadingButton);
    const auto seen = WaitForPixel(m_x, m_window.id, Swatch(ReadingSwatch), on ? OnGreen : OffGreen,
                                   Clock::now() + 5s);
    if (!seen) {
        Fail("the bare window's swatch did not show the board's answer");
        return false;
    }
    m_swatchOn = on;
    Add("reading" + Baud(m_baud) + ".refresh", Milliseconds(*seen - released));
    std::this_thread::sleep_for(20ms);
    return true;
}

bool References::idealLine(const std::string &text, const std::string &figure)
{
    std::this_thread::sleep_for(QuietBeforeIdeal);
    const auto ms = m_ideal.line(text);
    if (!ms) {
        Fail("the ideal client's \"" + text + "\" never arrived");
        return false;
    }
    Add("ideal" + Baud(m_baud) + "." + figure, *ms);
    return true;
}

bool References::idealExchange(const std::vector<std::string> &before, const std::string &figure)
{
    std::this_thread::sleep_for(QuietBeforeIdeal);
    const auto ms = m_ideal.exchange(before);
    if (!ms) {
        Fail("the ideal client got no status reply");
        return false;
    }
    Add("ideal" + Baud(m_baud) + "." + figure, *ms);
    return true;
}
