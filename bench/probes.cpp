// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/probes.h"

#include "bench/config.h"
#include "bench/measure.h"
#include "bench/open_watch.h"
#include "bench/samples.h"
#include "link/protocol.h"

#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// CPU is sampled inside the settle, clear of the open before it and the show after it.
constexpr auto SettleSampleFrom = 50ms;
// Leaves SettleMs less 100 ms to sample. SampleSettle divides by that span, so SettleMs must stay
// above 100.
constexpr auto SettleSampleTo = std::chrono::milliseconds(SettleMs) - 50ms;

// A press in one program's window soon after a release in another's is lost now and then
// (docs/performance.md), and no hand moves that fast: a click in another window waits until
// HandMoves has passed since the last release.
constexpr auto HandMoves = 150ms;

} // namespace

// The origin is read once, after the map, and Click adds it to every position, so the window must
// not move afterwards. mappedAt may be null when the caller has no use for the moment.
Window FindWindow(XDisplay &x, pid_t pid, Point expectedSize, Clock::time_point deadline,
                  Clock::time_point *mappedAt)
{
    const auto mapped = x.waitForMap(pid, deadline);
    if (!mapped)
        Fail("no window mapped by process " + std::to_string(pid));
    if (mappedAt)
        *mappedAt = mapped->at;
    const auto origin = x.origin(mapped->window);
    const auto size = x.size(mapped->window);
    if (!origin || !size)
        Fail("the X server lost the window of process " + std::to_string(pid));
    // An expectedSize whose x is 0 accepts any size. Otherwise the size must match to the pixel,
    // because clicks and swatches are placed by the layout and would miss in a scaled window.
    if (expectedSize.x && (size->x != expectedSize.x || size->y != expectedSize.y))
        Fail("window is " + std::to_string(size->x) + "x" + std::to_string(size->y) +
             ", expected " + std::to_string(expectedSize.x) + "x" + std::to_string(expectedSize.y) +
             " (the display must run at 96 dpi with no scaling)");
    return Window{mapped->window, *origin};
}

// Each successful wait also adds to the two rig.pixel figures, whichever probe asked, so they
// cover the detection across all callers.
XDisplay::Seen WaitForPixel(XDisplay &x, xcb_window_t window, Point at, Rgb colour,
                            Clock::time_point deadline, const std::string &missing)
{
    const auto seen = x.waitForPixel(window, at, colour, deadline);
    if (!seen)
        Fail(missing);
    Add("rig.pixel.wait", seen->readingMs);
    Add("rig.pixel.uncertainty", seen->uncertaintyMs);
    return *seen;
}

// The last window and release are shared by all callers, so clicks belong on one thread. With a
// release at 0 ms in another window, the pointer moves at 150 ms at the earliest, the press
// follows at 160 and the release at 180. A further click in the same window skips the 150 ms wait.
Clock::time_point Click(XDisplay &x, const Window &window, const TwipsBox &button)
{
    static xcb_window_t lastWindow = XCB_NONE;
    static Clock::time_point lastRelease;
    if (lastWindow != window.id)
        std::this_thread::sleep_until(lastRelease + HandMoves);
    const Point at = Centre(button);
    x.moveTo({window.origin.x + at.x, window.origin.y + at.y});
    // Gives the program time to see the pointer over the button before the press.
    std::this_thread::sleep_for(10ms);
    x.press();
    std::this_thread::sleep_for(20ms);
    lastWindow = window.id;
    lastRelease = x.release();
    return lastRelease;
}

// Waits until index + 1 lines are there, then checks only the one at index. Callers clear the
// emulator's log before the click, so that index 0 is the first line the click caused.
RelayEmulator::ReceivedLine LineNumber(RelayEmulator &emulator, std::size_t index,
                                       const std::string &expected)
{
    if (!emulator.waitForLines(index + 1, 5000))
        Fail("no line \"" + expected + "\" at the emulator (it got \"" + emulator.rawInput() +
             "\")");
    const auto lines = emulator.lines();
    if (lines[index].text != expected)
        Fail("expected \"" + expected + "\", the emulator got \"" + lines[index].text + "\"");
    return lines[index];
}

// A line of 11 characters counts 12 bytes with its LF: 120 bits, or 12.5 ms at 9600 baud. Each
// exchange adds the request and the shortest reply, less one byte.
double LineFloorMs(int baud, const std::vector<std::string> &lines, int exchanges)
{
    std::size_t bytes = 0;
    for (const std::string &line : lines)
        bytes += line.size() + 1; // and its LF
    // The emulator writes a reply's first byte as it starts it and each next one a byte time
    // later: the reply a reader must see takes one byte time less than its bytes.
    bytes += std::size_t(exchanges) *
             std::size_t(protocol::StatusRequestBytes + protocol::StatusReplyMinimum - 1);
    return LineMs(int(bytes), baud);
}

// Call it right after the program's start. If the open is noticed later than SettleSampleFrom
// after it happened, the first sleep returns at once and the sample covers less than the scale
// below assumes. The returned moment is what WaitForWindow needs as opened.
Clock::time_point SampleSettle(Session &session, const std::string &tag)
{
    const auto open = session.waitForSettleStart(session.started + 10s);
    if (!open)
        Fail(tag + ": the program never opened its port");
    const Clock::time_point opened = *open;
    Add(tag + ".open", Milliseconds(opened - session.started));
    std::this_thread::sleep_until(opened + SettleSampleFrom);
    const auto from = ReadCpuTime(session.pid());
    // Counted from the open and not from the first reading, so the time that reading took does not
    // move the end of the sample.
    std::this_thread::sleep_until(opened + SettleSampleTo);
    const auto to = ReadCpuTime(session.pid());
    if (!from || !to)
        Fail(tag + ": the program ended in its settle");
    // Brings the sampled CPU time up to the whole settle. If the settle were 500 ms, 400 would be
    // sampled, the scale would be 1.25 and 4 ms of CPU would be recorded as 5. The wake-ups are
    // recorded unscaled.
    const double scale = SettleMs / SettleSampledMs();
    Add(tag + ".settle.cpu", (to->onCpuMs - from->onCpuMs) * scale);
    Add(tag + ".settle.wakeups", double(to->runs - from->runs));
    return opened;
}

bool MeasureOpenWatch(int n)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave side cannot be opened until the master has been granted and unlocked.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        Fail("no pty for the open watch's own measure");
    const std::string device = ptsname(master);
    OpenWatch watch;
    if (!watch.start(device))
        Fail(watch.error());
    for (std::size_t opens = 1; opens <= std::size_t(n); ++opens) {
        const int slave = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const Clock::time_point opened = Clock::now();
        if (slave < 0)
            Fail("cannot open " + device);
        // Each open is stamped before the next one is made, which keeps the watch's count in step
        // with the loop: the third pass waits for stamp 3.
        const auto stamped = watch.waitForOpen(opens, opened + 5s);
        close(slave);
        if (!stamped)
            Fail("the open watch missed an open of " + device);
        Add("rig.open.watch", Milliseconds(*stamped - opened));
    }
    close(master);
    return watch.realTime();
}

double SettleSampledMs()
{
    return Milliseconds(SettleSampleTo - SettleSampleFrom);
}

// The peak covers the process's life so far, but the dirty pages are those held at this moment, so
// the point in the run where this is called matters. KiB become MiB: 20480 gives 20.
void RecordMemory(Session &session, const std::string &tag)
{
    const auto peak = ReadPeakRssKiB(session.pid());
    const auto dirty = ReadPrivateDirtyKiB(session.pid());
    if (!peak || !dirty)
        Fail(tag + ": cannot read the process's memory");
    Add(tag + ".hwm", *peak / 1024);
    Add(tag + ".dirty", *dirty / 1024);
}

// opened comes from SampleSettle. The window has 15 s from the program's start to be mapped, then
// 5 s from being found to show OffGreen at the swatch, which counts as painted.
StartUp WaitForWindow(XDisplay &x, Session &session, Clock::time_point opened, Point clientSize,
                      Point swatch, const std::string &tag, double paintedFloorMs)
{
    Clock::time_point mapped;
    const Window window = FindWindow(x, session.pid(), clientSize, session.started + 15s, &mapped);
    const XDisplay::Seen seen = WaitForPixel(x, window.id, swatch, OffGreen, Clock::now() + 5s,
                                             tag + ": the window never showed its ON button");
    const Clock::time_point painted = seen.at;
    // Worked out from the open, not observed. A window mapped before this moment gives a negative
    // settle.map.
    const Clock::time_point settleEnd = opened + std::chrono::milliseconds(SettleMs);
    Add(tag + ".map", Milliseconds(mapped - session.started));
    Add(tag + ".paint", Milliseconds(painted - session.started));
    Add(tag + ".settle.map", Milliseconds(mapped - settleEnd));
    // The only one of the four figures held against a floor; the other three are recorded as they
    // are.
    AddTimed(tag + ".settle.paint", Milliseconds(painted - settleEnd), paintedFloorMs,
             seen.uncertaintyMs);
    return StartUp{window, settleEnd};
}
