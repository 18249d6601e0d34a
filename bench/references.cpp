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
// written straight after another comes out shorter (its threads still running), and the
// programs' figures would be measured against the quicker one.
constexpr auto QuietBeforeIdeal = 20ms;

} // namespace

// start() must run before earlyClick(), bareRefresh() or bareAllOff(), which need the bare window
// and its emulator. The ideal figures go through m_ideal and need neither.
References::References(XDisplay &x, const Config &config, const std::filesystem::path &folder,
                       IdealClient &ideal, int baud)
    : m_x(x), m_config(config), m_ideal(ideal), m_baud(baud),
      m_bare(folder / "bare-window", Paced(baud, false))
{
}

void References::start()
{
    // Events left from earlier windows go first, so that the wait for this window's map does not
    // begin with them.
    m_x.dropEvents();
    // Comes before the program, since minimal_window opens its device as it starts and exits with
    // 1 when it cannot.
    m_bare.startEmulator();
    m_bare.start(m_config.bin + "/minimal_window", "", "", {m_bare.com4().string()});
    m_window = FindWindow(m_x, m_bare.pid(), MinimalClient, m_bare.started + 15s, nullptr);
    WaitForPixel(m_x, m_window.id, Swatch(BareOn1), OffGreen, Clock::now() + 5s,
                 "the bare window never showed its ON button");
    std::this_thread::sleep_for(100ms);
}

// The recorded figure is the whole time from release to line, but the return value is what remains
// above the line's floor: 14 ms against a floor of 12.5 gives 1.5.
double References::earlyClick()
{
    RelayEmulator &emulator = m_bare.emulator();
    // Makes the line of this click number 0 in the log.
    emulator.clearLog();
    const std::string line(protocol::BrenlowOn);
    const Clock::time_point released = Click(m_x, m_window, EarlyButton);
    const RelayEmulator::ReceivedLine received = LineNumber(emulator, 0, line);
    const double floorMs = LineFloorMs(m_baud, {line});
    const double ms =
        AddTimed("early" + Baud(m_baud) + ".wire", Milliseconds(received.at - released), floorMs);
    std::this_thread::sleep_for(20ms);
    return ms - floorMs;
}

double References::bareRefresh(bool on)
{
    return answer(BareRefresh, on, "refresh", {});
}

double References::bareAllOff()
{
    std::vector<std::string> lines;
    for (int i = 1; i <= protocol::RelayCount; ++i)
        lines.push_back(protocol::CommandText(i, false));
    return answer(BareAllOff, false, "alloff", lines);
}

// After an ALL OFF the button shows OFF, so bareRefresh(false) first makes a REFRESH that turns it
// ON and then the one asked for. Without that the awaited colour would be there before the click,
// and the wait would end at once.
double References::answer(const TwipsBox &button, bool on, const std::string &figure,
                          const std::vector<std::string> &lines)
{
    // The ON button must change, as cmdON(1) does at the program's click: where it shows
    // already what the answer will say, a REFRESH (timed as one) turns it over first.
    if (m_shownOn == on)
        timedAnswer(BareRefresh, !on, "refresh", {});
    return timedAnswer(button, on, figure, lines);
}

double References::timedAnswer(const TwipsBox &button, bool on, const std::string &figure,
                               const std::vector<std::string> &lines)
{
    RelayEmulator &emulator = m_bare.emulator();
    // For REFRESH the relay is set to the state the answer should show. For ALL OFF it is set on,
    // although on is false, so that the button turns OFF only if the board obeyed the OFF lines
    // before it answered.
    emulator.setRelay(1, on || !lines.empty());
    emulator.clearLog();
    const Clock::time_point released = Click(m_x, m_window, button);
    const XDisplay::Seen seen =
        WaitForPixel(m_x, m_window.id, Swatch(BareOn1), on ? OnGreen : OffGreen, Clock::now() + 5s,
                     "the bare window did not show the board's answer");
    std::vector<std::string> expected = lines;
    expected.emplace_back(protocol::StatusRequest);
    // Checked after the pixel was seen, so the checks add nothing to the time. The order counts
    // too: the command lines first, the status request last.
    for (std::size_t i = 0; i < expected.size(); ++i)
        LineNumber(emulator, i, expected[i]);
    // answer() relies on this to know whether the next click would change the colour.
    m_shownOn = on;
    const double ms =
        AddTimed("bare" + Baud(m_baud) + "." + figure, Milliseconds(seen.at - released),
                 LineFloorMs(m_baud, lines, 1), seen.uncertaintyMs);
    std::this_thread::sleep_for(20ms);
    return ms;
}

double References::idealLine(const std::string &text, const std::string &figure)
{
    std::this_thread::sleep_for(QuietBeforeIdeal);
    const auto ms = m_ideal.line(text);
    if (!ms)
        Fail("the ideal client's \"" + text + "\" never arrived");
    return AddTimed("ideal" + Baud(m_baud) + "." + figure, *ms, LineFloorMs(m_baud, {text}));
}

// With before empty this is a bare status exchange, the counterpart of REFRESH; with the OFF lines
// it matches ALL OFF. The floor counts the same lines plus one exchange, as timedAnswer() does, so
// the figures compare.
double References::idealExchange(const std::vector<std::string> &before, const std::string &figure)
{
    std::this_thread::sleep_for(QuietBeforeIdeal);
    const auto ms = m_ideal.exchange(before);
    if (!ms)
        Fail("the ideal client got no status reply");
    return AddTimed("ideal" + Baud(m_baud) + "." + figure, *ms, LineFloorMs(m_baud, before, 1));
}
