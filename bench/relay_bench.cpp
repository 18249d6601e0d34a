// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay_bench: how close Brenlow and Quillet come to the physical limit of the serial line.
// Runs the real programs on an X display (started by scripts/benchmark.sh), each against a
// controller emulator in this process that paces bytes at a real baud rate, clicks their
// buttons with XTest, sees the windows map and the buttons recolour through the X server, and
// prints one Markdown table of medians next to their floors. The emulator's timestamps and
// ours come from the same steady clock.

#include "measure.h"
#include "relay_emulator.h"
#include "x_session.h"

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

constexpr double SettleMs = 3000;
// CPU is sampled inside the settle, clear of the open before it and the show after it.
constexpr auto SettleSampleFrom = 50ms;
constexpr auto SettleSampleTo = 2950ms;

const Rgb OffGreen{0, 128, 0};
const Rgb OnGreen{0, 255, 0};

// Controls in twips, as the windows place them; 15 twips to a pixel.
struct TwipsBox
{
    int left, top, width, height;
};
constexpr TwipsBox BrenlowOn{2640, 2310, 790, 560};
constexpr TwipsBox BrenlowOff{3720, 2310, 790, 560};
constexpr TwipsBox QuilletOn1{3720, 750, 790, 560};
constexpr TwipsBox QuilletRefresh{1560, 6720, 1920, 560};
constexpr TwipsBox QuilletAllOff{3720, 6720, 1920, 560};
constexpr Point BrenlowClient{472, 258};
constexpr Point QuilletClient{465, 590};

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

struct Config
{
    std::string bin;
    int runs = 9;
    int rounds = 5;
    int idleSeconds = 10;
    std::string qtVersion = "unknown";
    bool keep = false;
};

// Every sample of one figure, in milliseconds (or KiB for memory).
std::map<std::string, std::vector<double>> samples;
std::vector<std::string> failures;

void Add(const std::string &figure, double value)
{
    samples[figure].push_back(value);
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

std::string QuilletSetup(int baud)
{
    std::string text = "4\r\n" + std::to_string(baud) + "\r\n";
    for (int i = 1; i <= 10; ++i)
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

// One program run: its folder, its emulator linked as COM4, the process.
class Session
{
public:
    Session(const fs::path &folder, RelayEmulator::Options options) : m_folder(folder), m_emulator(options)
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
        m_pid = StartProgram(program, arguments, m_folder.string(), (m_folder / "program.log").string());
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
        if (m_opens < 0 || inotify_add_watch(m_opens, m_emulator.devicePath().c_str(), IN_OPEN) < 0) {
            Fail("cannot watch " + m_emulator.devicePath() + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }

    // When the program first opened its port.
    std::optional<Clock::time_point> waitForOpen(Clock::time_point deadline)
    {
        while (m_opens >= 0) {
            char events[4096];
            if (read(m_opens, events, sizeof events) > 0)
                return Clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_opens, POLLIN, 0};
            poll(&p, 1, int(left.count()) + 1);
        }
        return std::nullopt;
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
struct Window
{
    xcb_window_t id = XCB_NONE;
    Point origin;
};

std::optional<Window> FindWindow(XSession &x, pid_t pid, Point expectedSize, Clock::time_point deadline,
                                 Clock::time_point *mappedAt)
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
        Fail("window is " + std::to_string(size->x) + "x" + std::to_string(size->y) + ", expected "
             + std::to_string(expectedSize.x) + "x" + std::to_string(expectedSize.y)
             + " (the display must run at 96 dpi with no scaling)");
        return std::nullopt;
    }
    return Window{mapped->window, *origin};
}

// Press, hold as a hand would, release; returns the moment of the release.
Clock::time_point Click(XSession &x, const Window &window, const TwipsBox &button)
{
    const Point at = Centre(button);
    x.moveTo({window.origin.x + at.x, window.origin.y + at.y});
    std::this_thread::sleep_for(10ms);
    x.press();
    std::this_thread::sleep_for(20ms);
    return x.release();
}

std::optional<RelayEmulator::ReceivedLine> LineNumber(RelayEmulator &emulator, std::size_t index,
                                                       const std::string &expected)
{
    if (!emulator.waitForLines(index + 1, 5000)) {
        Fail("no line \"" + expected + "\" at the emulator");
        return std::nullopt;
    }
    const auto lines = emulator.lines();
    if (lines[index].text != expected) {
        Fail("expected \"" + expected + "\", the emulator got \"" + lines[index].text + "\"");
        return std::nullopt;
    }
    return lines[index];
}

// CPU used inside the settle, scaled to the whole 3000 ms. Returns when the port was opened.
std::optional<Clock::time_point> SampleSettle(Session &session, const std::string &figure)
{
    const auto open = session.waitForOpen(session.started + 10s);
    if (!open) {
        Fail("the program never opened its port");
        return std::nullopt;
    }
    const Clock::time_point opened = *open;
    Add(figure + ".open", Milliseconds(opened - session.started));
    std::this_thread::sleep_until(opened + SettleSampleFrom);
    const auto from = ReadCpuTime(session.pid());
    std::this_thread::sleep_until(opened + SettleSampleTo);
    const auto to = ReadCpuTime(session.pid());
    if (!from || !to)
        return opened;
    const double scale = SettleMs / Milliseconds(SettleSampleTo - SettleSampleFrom);
    Add(figure + ".settle.cpu", (to->statMs - from->statMs) * scale);
    Add(figure + ".settle.sched", (to->schedMs - from->schedMs) * scale);
    return opened;
}

void RecordMemory(Session &session, const std::string &figure)
{
    if (const auto peak = ReadPeakRssKiB(session.pid()))
        Add(figure + ".hwm", *peak);
}

bool RunBrenlow(XSession &x, const Config &config, const fs::path &folder, int baud)
{
    RelayEmulator::Options options;
    options.baud = baud;
    Session session(folder, options);
    x.dropEvents();
    if (!session.start(config.bin + "/brenlow", "BrenlowSetup.dat", BrenlowSetup(baud)))
        return false;
    const auto opened = SampleSettle(session, "brenlow");
    if (!opened)
        return false;

    Clock::time_point mapped;
    const auto window = FindWindow(x, session.pid(), BrenlowClient, session.started + 15s, &mapped);
    if (!window)
        return false;
    const auto painted = x.waitForPixel(window->id, Swatch(BrenlowOn), OffGreen, Clock::now() + 5s);
    if (!painted) {
        Fail("Brenlow's ON button never showed");
        return false;
    }
    Add("brenlow.map", Milliseconds(mapped - session.started));
    Add("brenlow.open.map", Milliseconds(mapped - *opened) - SettleMs);
    Add("brenlow.paint", Milliseconds(*painted - session.started));

    RelayEmulator &emulator = session.emulator();
    for (int round = 0; round < config.rounds; ++round) {
        const struct
        {
            const TwipsBox &button;
            const char *line;
            Rgb shows;
            const char *figure;
        } steps[] = {{BrenlowOn, "RELAY 01 ON", OnGreen, "brenlow.on.wire"},
                     {BrenlowOff, "RELAY 01 OFF", OffGreen, "brenlow.off.wire"}};
        for (const auto &step : steps) {
            emulator.clearLog();
            const Clock::time_point released = Click(x, *window, step.button);
            const auto line = LineNumber(emulator, 0, step.line);
            if (!line)
                return false;
            Add(step.figure, Milliseconds(line->at - released));
            if (!x.waitForPixel(window->id, Swatch(BrenlowOn), step.shows, Clock::now() + 5s)) {
                Fail(std::string("Brenlow's ON button did not follow ") + step.line);
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    RecordMemory(session, "brenlow");
    return true;
}

bool RunQuillet(XSession &x, const Config &config, const fs::path &folder, int baud)
{
    RelayEmulator::Options options;
    options.baud = baud;
    Session session(folder, options);
    x.dropEvents();
    if (!session.start(config.bin + "/quillet", "QuilletSetup.dat", QuilletSetup(baud)))
        return false;
    const std::string tag = "quillet" + std::to_string(baud);
    const auto opened = SampleSettle(session, tag);
    if (!opened)
        return false;

    RelayEmulator &emulator = session.emulator();
    const auto status = LineNumber(emulator, 0, "STATUS");
    if (!status)
        return false;
    Clock::time_point mapped;
    const auto window = FindWindow(x, session.pid(), QuilletClient, session.started + 15s, &mapped);
    if (!window)
        return false;
    const Point swatch = Swatch(QuilletOn1);
    const auto painted = x.waitForPixel(window->id, swatch, OffGreen, Clock::now() + 5s);
    if (!painted) {
        Fail("Quillet's ON button never showed");
        return false;
    }
    Add(tag + ".status", Milliseconds(status->at - session.started));
    Add(tag + ".open.status", Milliseconds(status->at - *opened) - SettleMs - LineMs(7, baud));
    Add(tag + ".map", Milliseconds(mapped - session.started));
    Add(tag + ".paint", Milliseconds(*painted - session.started));

    // Each step leaves cmdON(1) and relay 1 agreeing, so the next one starts from a known state.
    const auto step = [&](const TwipsBox &button, Rgb shows, const char *figure,
                          const std::vector<std::string> &expected) {
        emulator.clearLog();
        const Clock::time_point released = Click(x, *window, button);
        const auto seen = x.waitForPixel(window->id, swatch, shows, Clock::now() + 5s);
        if (!seen) {
            Fail(std::string("cmdON(1) did not recolour after ") + figure);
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
        if (seen < last->at) {
            Fail(std::string("cmdON(1) recoloured before the status query of ") + figure);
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
    for (int i = 1; i <= 10; ++i)
        allOff.push_back("RELAY" + std::to_string(i) + "OFF");
    allOff.push_back("STATUS");

    for (int round = 0; round < config.rounds; ++round) {
        // Relay 1 off and shown off here.
        if (!step(QuilletOn1, OnGreen, "on", {"RELAY1ON", "STATUS"}))
            return false;
        emulator.setRelay(1, false);
        if (!step(QuilletRefresh, OffGreen, "refresh", {"STATUS"}))
            return false;
        emulator.setRelay(1, true);
        if (!step(QuilletRefresh, OnGreen, "refresh", {"STATUS"}))
            return false;
        if (!step(QuilletAllOff, OffGreen, "alloff", allOff))
            return false;
    }
    RecordMemory(session, tag);
    return true;
}

bool RunMinimal(XSession &x, const Config &config, const fs::path &folder)
{
    Session session(folder, {});
    x.dropEvents();
    if (!session.start(config.bin + "/minimal_window", "", ""))
        return false;
    Clock::time_point mapped;
    if (!FindWindow(x, session.pid(), {}, session.started + 15s, &mapped))
        return false;
    Add("minimal.map", Milliseconds(mapped - session.started));
    std::this_thread::sleep_for(300ms);
    RecordMemory(session, "minimal");
    return true;
}

// The same click on a plain Qt push button whose handler only writes the line: what the
// toolkit and the X server cost before any of our code runs.
bool RunMinimalClick(XSession &x, const Config &config, const fs::path &folder)
{
    RelayEmulator::Options options;
    options.baud = 9600;
    options.bootDelayMs = 0;
    Session session(folder, options);
    x.dropEvents();
    if (!session.startEmulator()
        || !session.start(config.bin + "/minimal_window", "", "", {session.com4().string()}))
        return false;
    const auto window = FindWindow(x, session.pid(), {}, session.started + 15s, nullptr);
    if (!window)
        return false;
    std::this_thread::sleep_for(300ms);
    RelayEmulator &emulator = session.emulator();
    for (int round = 0; round < config.rounds; ++round) {
        emulator.clearLog();
        const Clock::time_point released = Click(x, *window, BrenlowOn);
        const auto line = LineNumber(emulator, 0, "RELAY 01 ON");
        if (!line)
            return false;
        Add("minimal.on.wire", Milliseconds(line->at - released));
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// All programs at once, each with its own emulator, then a quiet stretch: idle CPU does not
// depend on what else idles, and one stretch keeps the whole benchmark short.
void RunIdle(const Config &config, const fs::path &folder)
{
    struct Entry
    {
        std::string figure;
        std::unique_ptr<Session> session;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < config.runs; ++i) {
        RelayEmulator::Options options;
        options.baud = 9600;
        auto brenlow = std::make_unique<Session>(folder / ("brenlow-" + std::to_string(i)), options);
        if (brenlow->start(config.bin + "/brenlow", "BrenlowSetup.dat", BrenlowSetup(9600)))
            entries.push_back({"brenlow", std::move(brenlow)});
        auto quillet = std::make_unique<Session>(folder / ("quillet-" + std::to_string(i)), options);
        if (quillet->start(config.bin + "/quillet", "QuilletSetup.dat", QuilletSetup(9600)))
            entries.push_back({"quillet9600", std::move(quillet)});
        auto minimal = std::make_unique<Session>(folder / ("minimal-" + std::to_string(i)), options);
        if (minimal->start(config.bin + "/minimal_window", "", ""))
            entries.push_back({"minimal", std::move(minimal)});
    }
    // Past the settle and the first query of every program, and past what showing costs.
    std::this_thread::sleep_for(SettleMs * 1ms + 2s);
    std::vector<std::optional<CpuTime>> before;
    for (const Entry &entry : entries)
        before.push_back(ReadCpuTime(entry.session->pid()));
    std::this_thread::sleep_for(std::chrono::seconds(config.idleSeconds));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto after = ReadCpuTime(entries[i].session->pid());
        if (!before[i] || !after) {
            Fail(entries[i].figure + " ended during the idle stretch");
            continue;
        }
        Add(entries[i].figure + ".idle.cpu", after->statMs - before[i]->statMs);
        Add(entries[i].figure + ".idle.sched", after->schedMs - before[i]->schedMs);
    }
}

// The floors as this rig reaches them: a client with no window that writes the lines itself
// and waits in poll(), against an emulator at the same baud rate.
class IdealClient
{
public:
    explicit IdealClient(int baud) : m_emulator(options(baud)) {}
    ~IdealClient()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_emulator.stop();
    }

    bool start()
    {
        if (!m_emulator.start())
            return false;
        m_fd = open(m_emulator.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0 && m_emulator.waitForOpen(2000);
    }

    // A command line: from the write to its last byte at the emulator.
    std::optional<double> line(const std::string &text)
    {
        m_emulator.clearLog();
        const Clock::time_point written = Clock::now();
        if (!writeAll(text + "\n") || !m_emulator.waitForLines(1, 2000))
            return std::nullopt;
        return Milliseconds(m_emulator.lines()[0].at - written);
    }

    // Command lines and a status request: from the first write to the 13th reply byte, the
    // last one a reader needs.
    std::optional<double> exchange(const std::vector<std::string> &before)
    {
        drain();
        const Clock::time_point written = Clock::now();
        for (const std::string &text : before) {
            if (!writeAll(text + "\n"))
                return std::nullopt;
        }
        if (!writeAll("STATUS\n"))
            return std::nullopt;
        std::size_t got = 0;
        const Clock::time_point deadline = written + 3s;
        while (got < 13 && Clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 100);
            char buffer[64];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                got += static_cast<std::size_t>(n);
        }
        if (got < 13)
            return std::nullopt;
        const double ms = Milliseconds(Clock::now() - written);
        std::this_thread::sleep_for(5ms); // the reply's CR LF
        return ms;
    }

private:
    static RelayEmulator::Options options(int baud)
    {
        RelayEmulator::Options o;
        o.baud = baud;
        o.bootDelayMs = 0;
        return o;
    }

    bool writeAll(const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        return true;
    }

    void drain()
    {
        char buffer[256];
        while (read(m_fd, buffer, sizeof buffer) > 0) {
        }
    }

    RelayEmulator m_emulator;
    int m_fd = -1;
};

void MeasureFloors(int baud, int repeats)
{
    IdealClient client(baud);
    if (!client.start()) {
        Fail("the ideal client could not open an emulator");
        return;
    }
    std::vector<std::string> allOff;
    for (int i = 1; i <= 10; ++i)
        allOff.push_back("RELAY" + std::to_string(i) + "OFF");
    const std::string tag = "ideal" + std::to_string(baud);
    for (int i = 0; i < repeats; ++i) {
        if (const auto ms = client.line("RELAY 01 ON"))
            Add(tag + ".brenlow.on", *ms);
        if (const auto ms = client.line("RELAY 01 OFF"))
            Add(tag + ".brenlow.off", *ms);
        if (const auto ms = client.line("RELAY1ON"))
            Add(tag + ".quillet.on", *ms);
        if (const auto ms = client.exchange({}))
            Add(tag + ".refresh", *ms);
        if (const auto ms = client.exchange(allOff))
            Add(tag + ".alloff", *ms);
    }
}

// --- The table --------------------------------------------------------------------------

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

int Decimals(double value)
{
    const double magnitude = std::abs(value);
    return magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
}

std::string Number(double value)
{
    return Fixed(value, Decimals(value));
}

struct Row
{
    std::string figure;   // what is measured
    std::string key;      // samples
    double floor = 0;     // the physical floor, same unit
    std::string floorNote;
    std::string idealKey; // the floor as the rig reaches it, when measured
    std::string unit = "ms";
    enum class Goal { Overhead, Ratio, Absolute, None } goal = Goal::None;
    double goalValue = 0;
};

// CPU from /proc/<pid>/stat moves in 10 ms ticks; schedstat's count of the same is shown beside it.
std::string PreciseKey(const std::string &key)
{
    const std::string cpu = ".cpu";
    if (key.size() > cpu.size() && key.compare(key.size() - cpu.size(), cpu.size(), cpu) == 0)
        return key.substr(0, key.size() - cpu.size()) + ".sched";
    return {};
}

std::string GoalText(const Row &row)
{
    switch (row.goal) {
    case Row::Goal::Overhead: return "overhead < " + Number(row.goalValue) + " " + row.unit;
    case Row::Goal::Ratio: return "ratio ≤ " + Fixed(row.goalValue, 2);
    case Row::Goal::Absolute: return "< " + Number(row.goalValue) + " " + row.unit;
    case Row::Goal::None: return "—";
    }
    return {};
}

void PrintTable(const std::vector<Row> &rows)
{
    std::printf("| Figure | Median | Range (n) | Floor | Ideal client | Ratio | Overhead | Goal | Met |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---|---|\n");
    for (const Row &row : rows) {
        const auto found = samples.find(row.key);
        if (found == samples.end() || found->second.empty()) {
            std::printf("| %s | no samples | | | | | | %s | no |\n", row.figure.c_str(), GoalText(row).c_str());
            continue;
        }
        const Summary s = Summarise(found->second);
        const bool memory = row.unit == "MiB";
        const double scale = memory ? 1.0 / 1024.0 : 1.0;
        const double median = s.median * scale;
        std::string ideal = "";
        if (!row.idealKey.empty() && samples.count(row.idealKey))
            ideal = Number(Summarise(samples[row.idealKey]).median);
        const bool hasFloor = row.floor > 0;
        const double floor = row.floor;
        const double overhead = median - floor;
        const double ratio = hasFloor ? median / floor : 0;
        bool met = true;
        switch (row.goal) {
        case Row::Goal::Overhead: met = overhead < row.goalValue; break;
        case Row::Goal::Ratio: met = ratio <= row.goalValue; break;
        case Row::Goal::Absolute: met = median < row.goalValue; break;
        case Row::Goal::None: break;
        }
        std::string shown = Number(median) + " " + row.unit;
        if (const std::string precise = PreciseKey(row.key); samples.count(precise))
            shown += " (on CPU " + Number(Summarise(samples[precise]).median) + " " + row.unit + ")";
        std::printf("| %s | %s | %s–%s (%zu) | %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(),
                    shown.c_str(), Number(s.low * scale).c_str(),
                    Number(s.high * scale).c_str(), s.count,
                    hasFloor ? (Number(floor) + row.floorNote).c_str() : row.floorNote.c_str(), ideal.c_str(),
                    hasFloor ? (Fixed(ratio, 3) + "×").c_str() : "",
                    hasFloor ? (Number(overhead) + " " + row.unit).c_str() : "", GoalText(row).c_str(),
                    row.goal == Row::Goal::None ? "" : met ? "yes" : "**no**");
    }
}

std::vector<Row> Rows(const Config &config)
{
    const double b = 9600;
    const double f = 115200;
    const auto line = [](int bytes, double baud) { return LineMs(bytes, int(baud)); };
    // The status exchange as far as the window needs it: "STATUS" LF out, "st=" and ten back.
    const int exchange = 7 + 13;
    const int allOff = 9 * 10 + 11 + exchange;
    const double minimalHwm = samples.count("minimal.hwm") ? Summarise(samples["minimal.hwm"]).median / 1024 : 0;
    const double settleGoal = 0.005 * SettleMs;
    const double idleGoal = 0.005 * config.idleSeconds * 1000;
    const std::string idle = std::to_string(config.idleSeconds) + " s idle";

    using G = Row::Goal;
    return {
        {"Brenlow: start → window mapped", "brenlow.map", SettleMs, " (settle)", "", "ms", G::Overhead, 100},
        {"Brenlow: start → window painted", "brenlow.paint", SettleMs, " (settle)", "", "ms", G::Overhead, 100},
        {"Quillet: start → first STATUS on the wire", "quillet9600.status", SettleMs + line(7, b), " (settle + 7 B)",
         "", "ms", G::Overhead, 100},
        {"Quillet: start → window mapped", "quillet9600.map", SettleMs + line(exchange, b), " (settle + 20 B)", "",
         "ms", G::Overhead, 100},
        {"Quillet: start → window painted", "quillet9600.paint", SettleMs + line(exchange, b), " (settle + 20 B)",
         "", "ms", G::Overhead, 100},
        {"Minimal Qt window: start → mapped (reference)", "minimal.map", 0, "", "", "ms", G::None, 0},
        {"Minimal Qt button: click → \"RELAY 01 ON\" on the wire (reference)", "minimal.on.wire", line(12, b),
         " (12 B)", "ideal9600.brenlow.on", "ms", G::None, 0},
        {"Brenlow: click ON → \"RELAY 01 ON\" on the wire", "brenlow.on.wire", line(12, b), " (12 B)",
         "ideal9600.brenlow.on", "ms", G::Overhead, 1},
        {"Brenlow: click OFF → \"RELAY 01 OFF\" on the wire", "brenlow.off.wire", line(13, b), " (13 B)",
         "ideal9600.brenlow.off", "ms", G::Overhead, 1},
        {"Quillet: click ON(1) → \"RELAY1ON\" on the wire", "quillet9600.on.wire", line(9, b), " (9 B)",
         "ideal9600.quillet.on", "ms", G::Overhead, 1},
        {"Quillet 9600: click REFRESH → cmdON(1) recoloured", "quillet9600.refresh", line(exchange, b), " (20 B)",
         "ideal9600.refresh", "ms", G::Ratio, 1.10},
        {"Quillet 115200: click REFRESH → cmdON(1) recoloured", "quillet115200.refresh", line(exchange, f),
         " (20 B)", "ideal115200.refresh", "ms", G::Overhead, 2},
        {"Quillet 9600: click ALL OFF → cmdON(1) recoloured", "quillet9600.alloff", line(allOff, b), " (121 B)",
         "ideal9600.alloff", "ms", G::Ratio, 1.10},
        {"Quillet 115200: click ALL OFF → cmdON(1) recoloured", "quillet115200.alloff", line(allOff, f),
         " (121 B)", "ideal115200.alloff", "ms", G::Overhead, 2},
        {"Brenlow: CPU in the 3000 ms settle", "brenlow.settle.cpu", 0, "0", "", "ms", G::Absolute, settleGoal},
        {"Quillet: CPU in the 3000 ms settle", "quillet9600.settle.cpu", 0, "0", "", "ms", G::Absolute,
         settleGoal},
        {"Brenlow: CPU in " + idle, "brenlow.idle.cpu", 0, "0", "", "ms", G::Absolute, idleGoal},
        {"Quillet: CPU in " + idle, "quillet9600.idle.cpu", 0, "0", "", "ms", G::Absolute, idleGoal},
        {"Minimal Qt window: CPU in " + idle + " (reference)", "minimal.idle.cpu", 0, "", "", "ms", G::None, 0},
        {"Brenlow: peak resident memory (VmHWM)", "brenlow.hwm", minimalHwm, " (minimal window)", "", "MiB",
         G::None, 0},
        {"Quillet: peak resident memory (VmHWM)", "quillet9600.hwm", minimalHwm, " (minimal window)", "", "MiB",
         G::None, 0},
        {"Minimal Qt window: peak resident memory (VmHWM)", "minimal.hwm", 0, "", "", "MiB", G::None, 0},
    };
}

// Where the time of a figure goes: the parts the table's rows are made of.
void PrintBreakdown()
{
    const struct
    {
        const char *what;
        const char *key;
    } parts[] = {
        {"Brenlow: start → port opened", "brenlow.open"},
        {"Quillet: start → port opened", "quillet9600.open"},
        {"Brenlow: port opened → window mapped, less the 3000 ms settle", "brenlow.open.map"},
        {"Quillet 9600: port opened → first STATUS on the wire, less the settle and its 7 B", "quillet9600.open.status"},
        {"Quillet 115200: the same", "quillet115200.open.status"},
        {"Quillet 9600: click ON(1) → cmdON(1) recoloured (command + query)", "quillet9600.on"},
        {"Quillet 9600: REFRESH click → STATUS on the wire", "quillet9600.refresh.wire"},
        {"Quillet 9600: STATUS on the wire → recoloured", "quillet9600.refresh.status"},
        {"Quillet 115200: REFRESH click → STATUS on the wire", "quillet115200.refresh.wire"},
        {"Quillet 115200: STATUS on the wire → recoloured", "quillet115200.refresh.status"},
        {"Quillet 9600: ALL OFF click → RELAY1OFF on the wire", "quillet9600.alloff.wire"},
        {"Quillet 9600: STATUS (after ten OFF) on the wire → recoloured", "quillet9600.alloff.status"},
        {"Quillet 115200: ALL OFF click → RELAY1OFF on the wire", "quillet115200.alloff.wire"},
        {"Quillet 115200: STATUS (after ten OFF) on the wire → recoloured", "quillet115200.alloff.status"},
        {"Quillet 115200: start → first STATUS on the wire", "quillet115200.status"},
        {"Quillet 115200: start → window mapped", "quillet115200.map"},
        {"X server alone: XTest release → ButtonRelease at our own window", "x.click"},
        {"Ideal client 9600: STATUS written → 13th reply byte read", "ideal9600.refresh"},
        {"Ideal client 115200: STATUS written → 13th reply byte read", "ideal115200.refresh"},
    };
    std::printf("\n| Part | Median | Range (n) |\n|---|---:|---:|\n");
    for (const auto &part : parts) {
        if (!samples.count(part.key))
            continue;
        const Summary s = Summarise(samples[part.key]);
        std::printf("| %s | %s ms | %s–%s (%zu) |\n", part.what, Number(s.median).c_str(), Number(s.low).c_str(),
                    Number(s.high).c_str(), s.count);
    }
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
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, Linux " + system.release
        + ", Qt " + config.qtVersion;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: relay_bench --bin DIR [--runs N] [--rounds N] [--idle S] [--qt-version V] [--keep]\n"
                 "Runs DIR/brenlow, DIR/quillet and DIR/minimal_window on $DISPLAY; prints a Markdown table.\n"
                 "  --runs N    program starts per figure (default 9)\n"
                 "  --rounds N  clicks of each kind per start (default 5)\n"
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

    std::fprintf(stderr, "relay_bench: floors with an ideal client\n");
    for (double ms : x.selfClicks(15))
        Add("x.click", ms);
    MeasureFloors(9600, 15);
    MeasureFloors(115200, 15);

    std::fprintf(stderr, "relay_bench: %d runs of each program\n", config.runs);
    for (int run = 0; run < config.runs; ++run) {
        const fs::path folder = scratch / ("run-" + std::to_string(run));
        Progress("run " + std::to_string(run + 1) + ": minimal window");
        RunMinimal(x, config, folder / "minimal");
        RunMinimalClick(x, config, folder / "minimal-click");
        Progress("run " + std::to_string(run + 1) + ": Brenlow at 9600");
        RunBrenlow(x, config, folder / "brenlow", 9600);
        Progress("run " + std::to_string(run + 1) + ": Quillet at 9600");
        RunQuillet(x, config, folder / "quillet-9600", 9600);
        Progress("run " + std::to_string(run + 1) + ": Quillet at 115200");
        RunQuillet(x, config, folder / "quillet-115200", 115200);
    }
    std::fprintf(stderr, "relay_bench: %d s idle, all programs at once\n", config.idleSeconds);
    RunIdle(config, scratch / "idle");

    std::printf("Machine: %s\n\n", MachineLine(config).c_str());
    PrintTable(Rows(config));
    PrintBreakdown();
    if (!failures.empty()) {
        std::printf("\n%zu failure(s); see standard error. Scratch folder kept: %s\n", failures.size(),
                    scratch.c_str());
        return 1;
    }
    if (config.keep)
        std::printf("\nScratch folder: %s\n", scratch.c_str());
    else
        fs::remove_all(scratch);
    return 0;
}
