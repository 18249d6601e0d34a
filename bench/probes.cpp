// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/probes.h"

#include "bench/config.h"
#include "bench/measure.h"
#include "bench/samples.h"

#include <thread>

namespace {

using namespace std::chrono_literals;

// CPU is sampled inside the settle, clear of the open before it and the show after it.
constexpr auto SettleSampleFrom = 50ms;
constexpr auto SettleSampleTo = std::chrono::milliseconds(SettleMs) - 50ms;

// A press in one program's window sooner than about 80 ms after a release in another's is
// lost now and then (seen here with the bare button and the programs clicked in turn: at
// 60 ms often, at 100 ms never), and no hand moves that fast: a click in another window waits
// until HandMoves has passed since the last release.
constexpr auto HandMoves = 150ms;

} // namespace

std::optional<Window> FindWindow(XDisplay &x, pid_t pid, Point expectedSize,
                                 Clock::time_point deadline, Clock::time_point *mappedAt)
{
    const auto mapped = x.waitForMap(pid, deadline);
    if (!mapped) {
        Fail("no window mapped by process " + std::to_string(pid));
        return std::nullopt;
    }
    if (mappedAt)
        *mappedAt = mapped->at;
    const auto origin = x.origin(mapped->window);
    const auto size = x.size(mapped->window);
    if (!origin || !size)
        return std::nullopt;
    if (expectedSize.x && (size->x != expectedSize.x || size->y != expectedSize.y)) {
        Fail("window is " + std::to_string(size->x) + "x" + std::to_string(size->y) +
             ", expected " + std::to_string(expectedSize.x) + "x" + std::to_string(expectedSize.y) +
             " (the display must run at 96 dpi with no scaling)");
        return std::nullopt;
    }
    return Window{mapped->window, *origin};
}

std::optional<Clock::time_point> WaitForPixel(XDisplay &x, xcb_window_t window, Point at,
                                              Rgb colour, Clock::time_point deadline)
{
    const auto seen = x.waitForPixel(window, at, colour, deadline);
    if (!seen)
        return std::nullopt;
    Add("rig.pixel.wait", seen->readingMs);
    Add("rig.pixel.uncertainty", seen->uncertaintyMs);
    return seen->at;
}

Clock::time_point Click(XDisplay &x, const Window &window, const TwipsBox &button)
{
    static xcb_window_t lastWindow = XCB_NONE;
    static Clock::time_point lastRelease;
    if (lastWindow != window.id)
        std::this_thread::sleep_until(lastRelease + HandMoves);
    const Point at = Centre(button);
    x.moveTo({window.origin.x + at.x, window.origin.y + at.y});
    std::this_thread::sleep_for(10ms);
    x.press();
    std::this_thread::sleep_for(20ms);
    lastWindow = window.id;
    lastRelease = x.release();
    return lastRelease;
}

std::optional<RelayEmulator::ReceivedLine> LineNumber(RelayEmulator &emulator, std::size_t index,
                                                      const std::string &expected)
{
    if (!emulator.waitForLines(index + 1, 5000)) {
        Fail("no line \"" + expected + "\" at the emulator (it got \"" + emulator.rawInput() +
             "\")");
        return std::nullopt;
    }
    const auto lines = emulator.lines();
    if (lines[index].text != expected) {
        Fail("expected \"" + expected + "\", the emulator got \"" + lines[index].text + "\"");
        return std::nullopt;
    }
    return lines[index];
}

std::optional<Clock::time_point> SampleSettle(Session &session, const std::string &tag)
{
    const auto open = session.waitForSettleStart(session.started + 10s);
    if (!open) {
        Fail("the program never opened its port");
        return std::nullopt;
    }
    const Clock::time_point opened = *open;
    Add(tag + ".open", Milliseconds(opened - session.started));
    std::this_thread::sleep_until(opened + SettleSampleFrom);
    const auto from = ReadCpuTime(session.pid());
    std::this_thread::sleep_until(opened + SettleSampleTo);
    const auto to = ReadCpuTime(session.pid());
    if (from && to) {
        const double scale = SettleMs / SettleSampledMs();
        Add(tag + ".settle.cpu", (to->onCpuMs - from->onCpuMs) * scale);
        Add(tag + ".settle.wakeups", double(to->runs - from->runs));
    }
    return opened;
}

double SettleSampledMs()
{
    return Milliseconds(SettleSampleTo - SettleSampleFrom);
}

void RecordMemory(Session &session, const std::string &tag)
{
    if (const auto peak = ReadPeakRssKiB(session.pid()))
        Add(tag + ".hwm", *peak / 1024);
}

std::optional<StartUp> WaitForWindow(XDisplay &x, Session &session, Clock::time_point opened,
                                     Point clientSize, Point swatch, const std::string &tag)
{
    Clock::time_point mapped;
    const auto window = FindWindow(x, session.pid(), clientSize, session.started + 15s, &mapped);
    if (!window)
        return std::nullopt;
    const auto painted = WaitForPixel(x, window->id, swatch, OffGreen, Clock::now() + 5s);
    if (!painted) {
        Fail(tag + ": the window never showed its ON button");
        return std::nullopt;
    }
    const Clock::time_point settleEnd = opened + std::chrono::milliseconds(SettleMs);
    Add(tag + ".map", Milliseconds(mapped - session.started));
    Add(tag + ".paint", Milliseconds(*painted - session.started));
    Add(tag + ".settle.map", Milliseconds(mapped - settleEnd));
    Add(tag + ".settle.paint", Milliseconds(*painted - settleEnd));
    return StartUp{*window, settleEnd};
}
