// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay_bench: what Brenlow and Quillet add to the cost of the rig they run on.
// Runs the real programs on an X display (started by scripts/benchmark.sh), each against a
// controller emulator in this process that paces bytes at a real baud rate, clicks their
// buttons with XTest, sees the windows map and the buttons recolour through the X server.
// Every goal is a figure less its references, measured in the same run and interleaved with
// the programs: the ideal client (plain write and poll, no window) for the line, the bare Qt
// button (bench/minimal_window.cpp) for the click path, the minimal window for start-up, idle
// and memory. The emulator's timestamps and ours come from the same steady clock. Prints
// Markdown tables; the last line is "N goals met, M missed".

#include "bench/ideal_client.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "bench/x_session.h"
#include "emulator/relay_emulator.h"
#include "link/link_timing.h"
#include "link/protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// CPU is sampled inside the settle, clear of the open before it and the show after it.
constexpr auto SettleSampleFrom = 50ms;
constexpr auto SettleSampleTo = std::chrono::milliseconds(SettleMs) - 50ms;
// The programs open the port twice in a row (open, close, open); the settle starts at the
// last open, which follows the first within a millisecond.
constexpr auto OpensQuietFor = 20ms;

constexpr int Bauds[] = {9600, 115200};

const Rgb OffGreen{0, 128, 0};
const Rgb OnGreen{0, 255, 0};
const Rgb MinimalBackground{0, 0, 128}; // as bench/minimal_window.cpp paints it

// Controls in twips, as the windows place them; 15 twips to a pixel.
struct TwipsBox {
    int left, top, width, height;
};
constexpr TwipsBox BrenlowOn{2640, 2310, 790, 560};
constexpr TwipsBox BrenlowOff{3720, 2310, 790, 560};
constexpr TwipsBox QuilletOn1{3720, 750, 790, 560};
constexpr TwipsBox QuilletRefresh{1560, 6720, 1920, 560};
constexpr TwipsBox QuilletAllOff{3720, 6720, 1920, 560};
// The bare Qt button sits where Brenlow has ON.
constexpr TwipsBox BareButton = BrenlowOn;
constexpr Point BrenlowClient{472, 258};
constexpr Point QuilletClient{465, 590};
constexpr Point MinimalClient{465, 590};
constexpr Point MinimalSwatch{10, 10};

int Px(int twips)
{
    return (twips + 7) / 15;
}

Point Centre(const TwipsBox &box)
{
    return {Px(box.left) + Px(box.width) / 2, Px(box.top) + Px(box.height) / 2};
}

// Inside the button, left of its caption and clear of its bevel: only the background shows.
Point Swatch(const TwipsBox &box)
{
    return {Px(box.left) + 6, Px(box.top) + Px(box.height) / 2};
}

struct Config {
    std::string bin;
    int runs = 6;
    int rounds = 4;
    int idleSeconds = 10;
    std::string qtVersion = "unknown";
    bool keep = false;
};

// Every sample of one figure, in milliseconds (or KiB for memory, wake-ups a second for idle).
std::map<std::string, std::vector<double>> samples;
std::vector<std::string> failures;

void Add(const std::string &figure, double value)
{
    samples[figure].push_back(value);
}

std::optional<Summary> Figure(const std::string &key)
{
    const auto found = samples.find(key);
    if (found == samples.end() || found->second.empty())
        return std::nullopt;
    return Summarise(found->second);
}

// The median of a figure, 0 when it has no samples (its row then says so).
double Median(const std::string &key)
{
    const auto summary = Figure(key);
    return summary ? summary->median : 0;
}

void Fail(const std::string &what)
{
    std::fprintf(stderr, "relay_bench: %s\n", what.c_str());
    failures.push_back(what);
}

void Progress(const std::string &what)
{
    std::fprintf(stderr, "  %s\n", what.c_str());
}

std::string Baud(int baud)
{
    return std::to_string(baud);
}

std::string QuilletSetup(int baud)
{
    std::string text = "4\r\n" + std::to_string(baud) + "\r\n";
    for (int i = 1; i <= protocol::RelayCount; ++i)
        text += "Channel " + std::to_string(i) + "\r\n";
    return text;
}

std::string BrenlowSetup(int baud)
{
    return "4\r\n" + std::to_string(baud) + "\r\n5\r\n";
}

void WriteFile(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

RelayEmulator::Options Paced(int baud, bool reboots)
{
    RelayEmulator::Options options;
    options.baud = baud;
    if (!reboots)
        options.bootDelayMs = 0;
    return options;
}

// One program run: its folder, its emulator linked as COM4, the process.
class Session
{
public:
    Session(const fs::path &folder, RelayEmulator::Options options)
        : m_folder(folder), m_emulator(std::move(options))
    {
        fs::create_directories(folder);
    }
    ~Session()
    {
        EndProgram(m_pid);
        m_emulator.stop();
        if (m_opens >= 0)
            close(m_opens);
    }

    // With a setup file the emulator is linked in as COM4 first.
    bool start(const std::string &program, const std::string &setupName, const std::string &setup,
               const std::vector<std::string> &arguments = {})
    {
        if (!setupName.empty()) {
            WriteFile(m_folder / setupName, setup);
            if (!startEmulator())
                return false;
        }
        started = Clock::now();
        m_pid = StartProgram(program, arguments, m_folder.string(),
                             (m_folder / "program.log").string());
        if (m_pid <= 0) {
            Fail("cannot start " + program);
            return false;
        }
        return true;
    }

    bool startEmulator()
    {
        if (!m_emulator.start() || !m_emulator.link((m_folder / "COM4").string())) {
            Fail("emulator: " + m_emulator.error());
            return false;
        }
        // The kernel tells the moment the program opens the device; the emulator only notices
        // at its next look.
        m_opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_opens < 0 ||
            inotify_add_watch(m_opens, m_emulator.devicePath().c_str(), IN_OPEN) < 0) {
            Fail("cannot watch " + m_emulator.devicePath() + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }

    // When the program last opened its port: the start of its settle.
    std::optional<Clock::time_point> waitForSettleStart(Clock::time_point deadline)
    {
        std::optional<Clock::time_point> last;
        while (m_opens >= 0) {
            char events[4096];
            if (read(m_opens, events, sizeof events) > 0) {
                last = Clock::now();
                continue;
            }
            const auto until = last ? std::min(deadline, *last + OpensQuietFor) : deadline;
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_opens, POLLIN, 0};
            poll(&p, 1, int(left.count() / 1000) + 1);
        }
        return last;
    }

    fs::path com4() const { return m_folder / "COM4"; }
    pid_t pid() const { return m_pid; }
    RelayEmulator &emulator() { return m_emulator; }
    Clock::time_point started;

private:
    fs::path m_folder;
    RelayEmulator m_emulator;
    pid_t m_pid = -1;
    int m_opens = -1;
};

// The window of a running program as the X server shows it.
struct Window {
    xcb_window_t id = XCB_NONE;
    Point origin;
};

std::optional<Window> FindWindow(XSession &x, pid_t pid, Point expectedSize,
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

// A pixel change as the benchmark counts it; the detection's spread is kept as a figure.
std::optional<Clock::time_point> WaitForPixel(XSession &x, xcb_window_t window, Point at,
                                              Rgb colour, Clock::time_point deadline)
{
    const auto seen = x.waitForPixel(window, at, colour, deadline);
    if (!seen)
        return std::nullopt;
    Add("rig.pixel.wait", seen->readingMs);
    Add("rig.pixel.uncertainty", seen->uncertaintyMs);
    return seen->at;
}

// Press, hold as a hand would, release; returns the moment of the release. A press in one
// program's window sooner than about 80 ms after a release in another's is lost now and then
// (seen here with the bare button and the programs clicked in turn: at 60 ms often, at 100 ms
// never), and no hand moves that fast: a click in another window waits until HandMoves has
// passed since the last release.
constexpr auto HandMoves = 150ms;

Clock::time_point Click(XSession &x, const Window &window, const TwipsBox &button)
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

// CPU used inside the settle, scaled to the whole of it. Returns when the settle started.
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
        const double scale = SettleMs / Milliseconds(SettleSampleTo - SettleSampleFrom);
        Add(tag + ".settle.cpu", (to->onCpuMs - from->onCpuMs) * scale);
    }
    return opened;
}

void RecordMemory(Session &session, const std::string &tag)
{
    if (const auto peak = ReadPeakRssKiB(session.pid()))
        Add(tag + ".hwm", *peak / 1024);
}

// The references of the line and of the click path, taken between the program's clicks.
class References
{
public:
    References(XSession &x, const Config &config, const fs::path &folder, IdealClient &ideal,
               int baud)
        : m_x(x), m_config(config), m_ideal(ideal), m_baud(baud),
          m_bare(folder / "bare-button", Paced(baud, false))
    {
    }

    // The bare Qt button, started once the program's own window is up.
    bool start()
    {
        m_x.dropEvents();
        if (!m_bare.startEmulator() ||
            !m_bare.start(m_config.bin + "/minimal_window", "", "", {m_bare.com4().string()}))
            return false;
        const auto window =
            FindWindow(m_x, m_bare.pid(), MinimalClient, m_bare.started + 15s, nullptr);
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

    // One click of the bare button and the ideal client's write of the same line.
    bool bareClick()
    {
        const std::string tag = Baud(m_baud);
        RelayEmulator &emulator = m_bare.emulator();
        emulator.clearLog();
        const Clock::time_point released = Click(m_x, m_window, BareButton);
        const auto line = LineNumber(emulator, 0, std::string(protocol::BrenlowOn));
        if (!line)
            return false;
        Add("bare" + tag + ".wire", Milliseconds(line->at - released));
        std::this_thread::sleep_for(20ms);
        return idealLine(std::string(protocol::BrenlowOn), "bare");
    }

    bool idealLine(const std::string &text, const std::string &figure)
    {
        const auto ms = m_ideal.line(text);
        if (!ms) {
            Fail("the ideal client's \"" + text + "\" never arrived");
            return false;
        }
        Add("ideal" + Baud(m_baud) + "." + figure, *ms);
        return true;
    }

    bool idealExchange(const std::vector<std::string> &before, const std::string &figure)
    {
        const auto ms = m_ideal.exchange(before);
        if (!ms) {
            Fail("the ideal client got no status reply");
            return false;
        }
        Add("ideal" + Baud(m_baud) + "." + figure, *ms);
        return true;
    }

private:
    XSession &m_x;
    const Config &m_config;
    IdealClient &m_ideal;
    int m_baud;
    Session m_bare;
    Window m_window;
};

// Start-up as far as the window: mapped and first painted, from the start and from the end of
// the settle.
struct StartUp {
    Window window;
    Clock::time_point settleEnd;
};

std::optional<StartUp> WaitForWindow(XSession &x, Session &session, Clock::time_point opened,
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
    const Clock::time_point settleEnd = opened + std::chrono::milliseconds(int(SettleMs));
    Add(tag + ".map", Milliseconds(mapped - session.started));
    Add(tag + ".paint", Milliseconds(*painted - session.started));
    Add(tag + ".settle.map", Milliseconds(mapped - settleEnd));
    Add(tag + ".settle.paint", Milliseconds(*painted - settleEnd));
    return StartUp{*window, settleEnd};
}

bool RunBrenlow(XSession &x, const Config &config, const fs::path &folder, int baud,
                IdealClient &ideal)
{
    const std::string tag = "brenlow" + Baud(baud);
    Session session(folder, Paced(baud, true));
    x.dropEvents();
    if (!session.start(config.bin + "/brenlow", "BrenlowSetup.dat", BrenlowSetup(baud)))
        return false;
    const auto opened = SampleSettle(session, tag);
    if (!opened)
        return false;
    const auto up = WaitForWindow(x, session, *opened, BrenlowClient, Swatch(BrenlowOn), tag);
    if (!up)
        return false;

    References references(x, config, folder, ideal, baud);
    if (!references.start())
        return false;
    RelayEmulator &emulator = session.emulator();
    for (int round = 0; round < config.rounds; ++round) {
        const struct {
            const TwipsBox &button;
            std::string line;
            Rgb shows;
            const char *figure;
        } steps[] = {{BrenlowOn, std::string(protocol::BrenlowOn), OnGreen, "on"},
                     {BrenlowOff, std::string(protocol::BrenlowOff), OffGreen, "off"}};
        for (const auto &step : steps) {
            if (!references.bareClick() ||
                !references.idealLine(step.line, std::string("brenlow.") + step.figure))
                return false;
            emulator.clearLog();
            const Clock::time_point released = Click(x, up->window, step.button);
            const auto line = LineNumber(emulator, 0, step.line);
            if (!line)
                return false;
            Add(tag + "." + step.figure + ".wire", Milliseconds(line->at - released));
            if (!WaitForPixel(x, up->window.id, Swatch(BrenlowOn), step.shows, Clock::now() + 5s)) {
                Fail(std::string("Brenlow's ON button did not follow ") + step.line);
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    RecordMemory(session, tag);
    return true;
}

bool RunQuillet(XSession &x, const Config &config, const fs::path &folder, int baud,
                IdealClient &ideal)
{
    const std::string tag = "quillet" + Baud(baud);
    Session session(folder, Paced(baud, true));
    x.dropEvents();
    if (!session.start(config.bin + "/quillet", "QuilletSetup.dat", QuilletSetup(baud)))
        return false;
    const auto opened = SampleSettle(session, tag);
    if (!opened)
        return false;

    RelayEmulator &emulator = session.emulator();
    const std::string statusRequest(protocol::StatusRequest);
    const auto status = LineNumber(emulator, 0, statusRequest);
    if (!status)
        return false;
    const Point swatch = Swatch(QuilletOn1);
    const auto up = WaitForWindow(x, session, *opened, QuilletClient, swatch, tag);
    if (!up)
        return false;
    Add(tag + ".settle.status", Milliseconds(status->at - up->settleEnd));

    References references(x, config, folder, ideal, baud);
    if (!references.start())
        return false;

    // Each step leaves cmdON(1) and relay 1 agreeing, so the next one starts from a known state.
    const auto step = [&](const TwipsBox &button, Rgb shows, const std::string &figure,
                          const std::vector<std::string> &expected) {
        if (!references.bareClick())
            return false;
        emulator.clearLog();
        const Clock::time_point released = Click(x, up->window, button);
        const auto seen = WaitForPixel(x, up->window.id, swatch, shows, Clock::now() + 5s);
        if (!seen) {
            Fail("cmdON(1) did not recolour after " + figure);
            return false;
        }
        std::optional<RelayEmulator::ReceivedLine> first;
        std::optional<RelayEmulator::ReceivedLine> last;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            last = LineNumber(emulator, i, expected[i]);
            if (!last)
                return false;
            if (i == 0)
                first = last;
        }
        if (*seen < last->at) {
            Fail("cmdON(1) recoloured before the status query of " + figure);
            return false;
        }
        const std::string name = tag + "." + figure;
        Add(name, Milliseconds(*seen - released));
        Add(name + ".wire", Milliseconds(first->at - released));
        Add(name + ".status", Milliseconds(*seen - last->at));
        std::this_thread::sleep_for(20ms);
        return true;
    };
    std::vector<std::string> allOff;
    for (int i = 1; i <= protocol::RelayCount; ++i)
        allOff.push_back(protocol::CommandText(i, false));
    const std::vector<std::string> allOffLines = allOff;
    std::vector<std::string> allOffExpected = allOff;
    allOffExpected.push_back(statusRequest);

    for (int round = 0; round < config.rounds; ++round) {
        // Relay 1 off and shown off here.
        const std::string on1 = protocol::CommandText(1, true);
        if (!references.idealLine(on1, "quillet.on") ||
            !step(QuilletOn1, OnGreen, "on", {on1, statusRequest}))
            return false;
        emulator.setRelay(1, false);
        if (!references.idealExchange({}, "refresh") ||
            !step(QuilletRefresh, OffGreen, "refresh", {statusRequest}))
            return false;
        emulator.setRelay(1, true);
        if (!references.idealExchange({}, "refresh") ||
            !step(QuilletRefresh, OnGreen, "refresh", {statusRequest}))
            return false;
        if (!references.idealExchange(allOffLines, "alloff") ||
            !step(QuilletAllOff, OffGreen, "alloff", allOffExpected))
            return false;
    }
    RecordMemory(session, tag);
    return true;
}

// The minimal window: start-up, memory, and what one pixel reading costs when nothing draws.
bool RunMinimal(XSession &x, const Config &config, const fs::path &folder)
{
    Session session(folder, {});
    x.dropEvents();
    if (!session.start(config.bin + "/minimal_window", "", ""))
        return false;
    Clock::time_point mapped;
    const auto window = FindWindow(x, session.pid(), MinimalClient, session.started + 15s, &mapped);
    if (!window)
        return false;
    const auto painted =
        WaitForPixel(x, window->id, MinimalSwatch, MinimalBackground, Clock::now() + 5s);
    if (!painted) {
        Fail("the minimal window never showed");
        return false;
    }
    Add("minimal.map", Milliseconds(mapped - session.started));
    Add("minimal.paint", Milliseconds(*painted - session.started));
    std::this_thread::sleep_for(200ms);
    for (double ms : x.pixelReadings(window->id, MinimalSwatch, 50))
        Add("rig.pixel.idle", ms);
    RecordMemory(session, "minimal");
    return true;
}

// All programs at once, each with its own emulator, then a quiet stretch: idle cost does not
// depend on what else idles, and one stretch keeps the whole benchmark short.
void RunIdle(const Config &config, const fs::path &folder)
{
    struct Entry {
        std::string tag;
        std::unique_ptr<Session> session;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < config.runs; ++i) {
        const std::string n = std::to_string(i);
        auto brenlow = std::make_unique<Session>(folder / ("brenlow-" + n), Paced(9600, true));
        if (brenlow->start(config.bin + "/brenlow", "BrenlowSetup.dat", BrenlowSetup(9600)))
            entries.push_back({"brenlow", std::move(brenlow)});
        auto quillet = std::make_unique<Session>(folder / ("quillet-" + n), Paced(9600, true));
        if (quillet->start(config.bin + "/quillet", "QuilletSetup.dat", QuilletSetup(9600)))
            entries.push_back({"quillet", std::move(quillet)});
        auto minimal = std::make_unique<Session>(folder / ("minimal-" + n), Paced(9600, true));
        if (minimal->start(config.bin + "/minimal_window", "", ""))
            entries.push_back({"minimal", std::move(minimal)});
    }
    // Past the settle and the first query of every program, and past what showing costs.
    std::this_thread::sleep_for(SettleMs * 1ms + 2s);
    std::vector<std::optional<CpuTime>> before;
    before.reserve(entries.size());
    for (const Entry &entry : entries)
        before.push_back(ReadCpuTime(entry.session->pid()));
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(config.idleSeconds));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto after = ReadCpuTime(entries[i].session->pid());
        if (!before[i] || !after) {
            Fail(entries[i].tag + " ended during the idle stretch");
            continue;
        }
        const double seconds = Milliseconds(Clock::now() - from) / 1000;
        Add(entries[i].tag + ".idle.cpu", after->onCpuMs - before[i]->onCpuMs);
        Add(entries[i].tag + ".idle.wakeups", double(after->runs - before[i]->runs) / seconds);
    }
}

// --- The verdicts ----------------------------------------------------------------------

// The bare Qt button's click path: its click to wire less the ideal client's same line.
double BareOverhead(int baud)
{
    return Median("bare" + Baud(baud) + ".wire") - Median("ideal" + Baud(baud) + ".bare");
}

std::vector<GoalRow> Goals(const Config &config)
{
    std::vector<GoalRow> rows;
    for (const int baud : Bauds) {
        const std::string b = Baud(baud);
        const std::string ideal = "ideal" + b + ".";
        const Reference bare{"bare Qt button's click path", BareOverhead(baud)};
        const struct {
            const char *figure;
            const char *key;
            const char *idealKey;
        } clicks[] = {
            {"click ON → \"RELAY 01 ON\" on the wire", "brenlow", "brenlow.on"},
            {"click OFF → \"RELAY 01 OFF\" on the wire", "brenlow", "brenlow.off"},
            {"click ON(1) → \"RELAY1ON\" on the wire", "quillet", "quillet.on"},
        };
        for (const auto &click : clicks) {
            const std::string program = click.key;
            const std::string suffix = std::string(click.idealKey).substr(program.size());
            rows.push_back(
                {(program == "brenlow" ? "Brenlow " : "Quillet ") + b + ": " + click.figure,
                 "ms",
                 Figure(program + b + suffix + ".wire"),
                 {{"ideal client", Median(ideal + click.idealKey)}, bare},
                 0});
        }
        rows.push_back({"Quillet " + b + ": click REFRESH → cmdON(1) recoloured",
                        "ms",
                        Figure("quillet" + b + ".refresh"),
                        {{"ideal client", Median(ideal + "refresh")}, bare},
                        0.5});
        rows.push_back({"Quillet " + b + ": click ALL OFF → cmdON(1) recoloured",
                        "ms",
                        Figure("quillet" + b + ".alloff"),
                        {{"ideal client", Median(ideal + "alloff")}, bare},
                        0.5});
        rows.push_back({"Quillet " + b + ": settle's end → window painted",
                        "ms",
                        Figure("quillet" + b + ".settle.paint"),
                        {{"ideal client's status query", Median(ideal + "refresh")}},
                        40});
    }
    // Near zero: half a percent of one core over the minimal window in the same time.
    const double minimalIdle = Median("minimal.idle.cpu");
    const double idleMs = config.idleSeconds * 1000.0;
    const double settleShare = minimalIdle * SettleMs / idleMs;
    for (const char *program : {"Brenlow", "Quillet"}) {
        const std::string key = program[0] == 'B' ? "brenlow" : "quillet";
        rows.push_back({std::string(program) + " 9600: on CPU in the " + std::to_string(SettleMs) +
                            " ms settle",
                        "ms",
                        Figure(key + "9600.settle.cpu"),
                        {{"minimal window idle for as long", settleShare}},
                        0.005 * SettleMs});
        rows.push_back({std::string(program) + ": on CPU in " + std::to_string(config.idleSeconds) +
                            " s idle on a pty",
                        "ms",
                        Figure(key + ".idle.cpu"),
                        {{"minimal window", minimalIdle}},
                        0.005 * idleMs});
        rows.push_back({std::string(program) + ": wake-ups in idle on a pty",
                        "/s",
                        Figure(key + ".idle.wakeups"),
                        {{"minimal window", Median("minimal.idle.wakeups")}},
                        0});
    }
    return rows;
}

void PrintReferences(const Config &config)
{
    std::vector<InfoRow> rows;
    for (const int baud : Bauds) {
        const std::string b = Baud(baud);
        rows.push_back({"Ideal client " + b + ": \"RELAY 01 ON\" written → on the wire", "ms",
                        Figure("ideal" + b + ".bare")});
        rows.push_back({"Bare Qt button " + b + ": click → \"RELAY 01 ON\" on the wire", "ms",
                        Figure("bare" + b + ".wire")});
        rows.push_back({"Ideal client " + b + ": \"STATUS\" written → \"st=\" and ten read", "ms",
                        Figure("ideal" + b + ".refresh")});
        rows.push_back(
            {"Ideal client " + b + ": ten OFF lines and \"STATUS\" → \"st=\" and ten read", "ms",
             Figure("ideal" + b + ".alloff")});
    }
    rows.push_back({"Minimal window: start → mapped", "ms", Figure("minimal.map")});
    rows.push_back({"Minimal window: start → painted", "ms", Figure("minimal.paint")});
    rows.push_back({"Minimal window: on CPU in " + std::to_string(config.idleSeconds) + " s idle",
                    "ms", Figure("minimal.idle.cpu")});
    rows.push_back({"Minimal window: wake-ups in idle", "/s", Figure("minimal.idle.wakeups")});
    rows.push_back({"X server alone: XTest release → ButtonRelease at our own window", "ms",
                    Figure("x.click")});
    rows.push_back(
        {"One pixel reading, nothing drawing (round trip)", "ms", Figure("rig.pixel.idle")});
    rows.push_back({"The reading that saw a change (round trip)", "ms", Figure("rig.pixel.wait")});
    rows.push_back({"Uncertainty of a seen change (±, half the distance of two readings)", "ms",
                    Figure("rig.pixel.uncertainty")});
    PrintInfo("Reference or rig", rows);
    std::printf("\nBare Qt button's click path (click to wire less the ideal client's line): "
                "%s ms at 9600, %s ms at 115200.\n",
                Number(BareOverhead(9600)).c_str(), Number(BareOverhead(115200)).c_str());
}

void PrintBreakdown()
{
    std::vector<InfoRow> rows;
    for (const int baud : Bauds) {
        const std::string b = Baud(baud);
        rows.push_back(
            {"Brenlow " + b + ": start → port opened", "ms", Figure("brenlow" + b + ".open")});
        rows.push_back({"Brenlow " + b + ": settle's end → window mapped", "ms",
                        Figure("brenlow" + b + ".settle.map")});
        rows.push_back({"Brenlow " + b + ": settle's end → window painted", "ms",
                        Figure("brenlow" + b + ".settle.paint")});
        rows.push_back(
            {"Brenlow " + b + ": start → window painted", "ms", Figure("brenlow" + b + ".paint")});
        rows.push_back(
            {"Quillet " + b + ": start → port opened", "ms", Figure("quillet" + b + ".open")});
        rows.push_back({"Quillet " + b + ": settle's end → first \"STATUS\" on the wire", "ms",
                        Figure("quillet" + b + ".settle.status")});
        rows.push_back({"Quillet " + b + ": settle's end → window mapped", "ms",
                        Figure("quillet" + b + ".settle.map")});
        rows.push_back(
            {"Quillet " + b + ": start → window painted", "ms", Figure("quillet" + b + ".paint")});
        rows.push_back({"Quillet " + b + ": click ON(1) → cmdON(1) recoloured (command + query)",
                        "ms", Figure("quillet" + b + ".on")});
        rows.push_back({"Quillet " + b + ": click REFRESH → \"STATUS\" on the wire", "ms",
                        Figure("quillet" + b + ".refresh.wire")});
        rows.push_back({"Quillet " + b + ": \"STATUS\" on the wire → recoloured", "ms",
                        Figure("quillet" + b + ".refresh.status")});
        rows.push_back({"Quillet " + b + ": click ALL OFF → \"RELAY1OFF\" on the wire", "ms",
                        Figure("quillet" + b + ".alloff.wire")});
        rows.push_back({"Quillet " + b + ": \"STATUS\" after ten OFF on the wire → recoloured",
                        "ms", Figure("quillet" + b + ".alloff.status")});
    }
    rows.push_back({"Brenlow: peak resident memory (VmHWM)", "MiB", Figure("brenlow9600.hwm")});
    rows.push_back({"Quillet: peak resident memory (VmHWM)", "MiB", Figure("quillet9600.hwm")});
    rows.push_back({"Minimal window: peak resident memory (VmHWM)", "MiB", Figure("minimal.hwm")});
    PrintInfo("Part", rows);
}

std::string MachineLine(const Config &config)
{
    std::string model = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system{};
    uname(&system);
    const Cores cores = UsableCores();
    return model + ", " + std::to_string(cores.usable) + " of " + std::to_string(cores.online) +
           " cores usable (CPUs " + cores.list + "), Linux " + system.release + ", Qt " +
           config.qtVersion;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: relay_bench --bin DIR [--runs N] [--rounds N] [--idle S] [--qt-version V] "
                 "[--keep]\n"
                 "Runs DIR/brenlow, DIR/quillet and DIR/minimal_window on $DISPLAY; prints "
                 "Markdown tables.\n"
                 "  --runs N    program starts per figure (default 6)\n"
                 "  --rounds N  clicks of each kind per start (default 4)\n"
                 "  --idle S    length of the idle stretch (default 10)\n"
                 "  --keep      keep the scratch folder with the programs' logs\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    Config config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--bin")
            config.bin = value();
        else if (arg == "--runs")
            config.runs = std::atoi(value().c_str());
        else if (arg == "--rounds")
            config.rounds = std::atoi(value().c_str());
        else if (arg == "--idle")
            config.idleSeconds = std::atoi(value().c_str());
        else if (arg == "--qt-version")
            config.qtVersion = value();
        else if (arg == "--keep")
            config.keep = true;
        else
            return Usage();
    }
    if (config.bin.empty() || config.runs < 1 || config.rounds < 1 || config.idleSeconds < 1)
        return Usage();
    config.bin = fs::absolute(config.bin).string();

    XSession x;
    if (!x.error().empty()) {
        std::fprintf(stderr, "relay_bench: %s\n", x.error().c_str());
        return 1;
    }
    char scratchName[] = "/tmp/relay-bench.XXXXXX";
    if (!mkdtemp(scratchName)) {
        std::perror("relay_bench: mkdtemp");
        return 1;
    }
    const fs::path scratch = scratchName;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Where a desktop session would have it; without it Qt complains on every start.
        fs::create_directories(scratch / "runtime");
        fs::permissions(scratch / "runtime", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    }

    std::map<int, std::unique_ptr<IdealClient>> ideal;
    for (const int baud : Bauds) {
        ideal[baud] = std::make_unique<IdealClient>(baud);
        if (!ideal[baud]->start()) {
            std::fprintf(stderr, "relay_bench: the ideal client: %s\n",
                         ideal[baud]->error().c_str());
            return 1;
        }
    }
    for (double ms : x.selfClicks(15))
        Add("x.click", ms);

    std::fprintf(stderr, "relay_bench: %d runs of each program\n", config.runs);
    for (int run = 0; run < config.runs; ++run) {
        const fs::path folder = scratch / ("run-" + std::to_string(run));
        const std::string n = "run " + std::to_string(run + 1) + ": ";
        Progress(n + "minimal window");
        RunMinimal(x, config, folder / "minimal");
        for (const int baud : Bauds) {
            Progress(n + "Brenlow at " + Baud(baud));
            RunBrenlow(x, config, folder / ("brenlow-" + Baud(baud)), baud, *ideal[baud]);
            Progress(n + "Quillet at " + Baud(baud));
            RunQuillet(x, config, folder / ("quillet-" + Baud(baud)), baud, *ideal[baud]);
        }
    }
    std::fprintf(stderr, "relay_bench: %d s idle, all programs at once\n", config.idleSeconds);
    RunIdle(config, scratch / "idle");

    std::printf("Machine: %s\n\n", MachineLine(config).c_str());
    const Verdicts verdicts = PrintGoals(Goals(config));
    PrintReferences(config);
    PrintBreakdown();
    if (!failures.empty())
        std::printf("\n%zu failure(s); see standard error. Scratch folder kept: %s\n",
                    failures.size(), scratch.c_str());
    else if (config.keep)
        std::printf("\nScratch folder: %s\n", scratch.c_str());
    else
        fs::remove_all(scratch);
    std::printf("\n%d goals met, %d missed\n", verdicts.met, verdicts.missed);
    return failures.empty() ? 0 : 1;
}
