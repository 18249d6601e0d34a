// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/runs.h"

#include "bench/layout.h"
#include "bench/measure.h"
#include "bench/probes.h"
#include "bench/references.h"
#include "bench/samples.h"
#include "bench/session.h"
#include "link/protocol.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mount.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts Brenlow or Quillet in the session with its setup file, and samples its settle: the
// moment the port opened, or nothing when the program did not come up.
std::optional<Clock::time_point> StartAndSettle(XDisplay &x, Session &session, const Config &config,
                                                const std::string &program,
                                                const std::string &setupFile,
                                                const std::string &setup, const std::string &tag)
{
    x.dropEvents();
    if (!session.start(config.bin + "/" + program, setupFile, setup))
        return std::nullopt;
    return SampleSettle(session, tag);
}

} // namespace

bool RunBrenlow(XDisplay &x, const Config &config, const fs::path &folder, int baud,
                IdealClient &ideal)
{
    const std::string tag = "brenlow" + Baud(baud);
    Session session(folder, Paced(baud, true));
    const auto opened =
        StartAndSettle(x, session, config, "brenlow", "BrenlowSetup.dat", BrenlowSetup(baud), tag);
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

bool RunQuillet(XDisplay &x, const Config &config, const fs::path &folder, int baud,
                IdealClient &ideal)
{
    const std::string tag = "quillet" + Baud(baud);
    Session session(folder, Paced(baud, true));
    const auto opened =
        StartAndSettle(x, session, config, "quillet", "QuilletSetup.dat", QuilletSetup(baud), tag);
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

    // The board's side switches relay 1, so that the answer must change cmdON(1); the bare
    // window answers just before, over the same references.
    const auto refresh = [&](bool on) {
        emulator.setRelay(1, on);
        return references.bareRefresh() && references.idealExchange({}, "refresh") &&
               step(QuilletRefresh, on ? OnGreen : OffGreen, "refresh", {statusRequest});
    };
    const auto allOffClick = [&] {
        return references.idealExchange(allOffLines, "alloff") &&
               step(QuilletAllOff, OffGreen, "alloff", allOffExpected);
    };

    for (int round = 0; round < config.rounds; ++round) {
        // Relay 1 off and shown off here.
        const std::string on1 = protocol::CommandText(1, true);
        if (!references.idealLine(on1, "quillet.on") ||
            !references.idealLine(statusRequest, "status") ||
            !step(QuilletOn1, OnGreen, "on", {on1, statusRequest}))
            return false;
        // ALL OFF twice a round, as REFRESH is, so that its median is as steady as REFRESH's.
        if (!refresh(false) || !refresh(true) || !allOffClick() || !refresh(true) || !allOffClick())
            return false;
    }
    RecordMemory(session, tag);
    return true;
}

bool RunMinimal(XDisplay &x, const Config &config, const fs::path &folder)
{
    // Shown, painted, then as long again as the empty one stays up before its memory is read.
    const auto show = [&](Session &session, const std::vector<std::string> &arguments,
                          Clock::time_point *mapped) -> std::optional<Window> {
        x.dropEvents();
        if (!session.start(config.bin + "/minimal_window", "", "", arguments))
            return std::nullopt;
        const auto window =
            FindWindow(x, session.pid(), MinimalClient, session.started + 15s, mapped);
        if (!window)
            return std::nullopt;
        const auto painted =
            WaitForPixel(x, window->id, MinimalSwatch, MinimalBackground, Clock::now() + 5s);
        if (!painted) {
            Fail("the minimal window never showed");
            return std::nullopt;
        }
        if (mapped) {
            Add("minimal.map", Milliseconds(*mapped - session.started));
            Add("minimal.paint", Milliseconds(*painted - session.started));
        }
        std::this_thread::sleep_for(200ms);
        return window;
    };
    {
        Session session(folder / "empty", {});
        Clock::time_point mapped;
        const auto window = show(session, {}, &mapped);
        if (!window)
            return false;
        for (double ms : x.pixelReadings(window->id, MinimalSwatch, 50))
            Add("rig.pixel.idle", ms);
        RecordMemory(session, "minimal");
    }
    Session session(folder / "caption", {});
    if (!show(session, {"--caption"}, nullptr))
        return false;
    RecordMemory(session, "captioned");
    return true;
}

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

namespace {

// What relayctl status and relayctl on 3 do, as a script would write it with pyserial: the
// board's state, then the line and the state read back. Exit 0 when relay 3 reads on.
constexpr const char *PyserialExchange = R"(import serial, sys
port = serial.Serial(sys.argv[1], int(sys.argv[2]), timeout=2)
def status():
    port.write(b'STATUS\n')
    reply = b''
    while b'st=' not in reply or len(reply.split(b'st=', 1)[1]) < 10:
        got = port.read(port.in_waiting or 1)
        if not got:
            sys.exit(5)
        reply += got
    return reply.split(b'st=', 1)[1][:10].decode()
state = status()
if len(sys.argv) > 3:
    port.write(sys.argv[3].encode() + b'\n')
    state = status()
    sys.exit(0 if state[2] == '1' else 1)
print(state)
)";

// A whole process's time spreads over milliseconds from one call to the next (another
// thread's wake, a cold cache), where a click's spreads over tenths: each round runs
// relayctl's calls, their trivial process and the ideal client's exchanges this many times,
// so that the medians are as steady as the clicks' are.
constexpr int ProcessCallsPerRound = 4;

} // namespace

bool RunProcessExchanges(const Config &config, const fs::path &folder, int baud, IdealClient &ideal)
{
    const std::string b = Baud(baud);
    Session board(folder, Paced(baud, false));
    if (!board.startEmulator())
        return false;
    const std::string port = board.com4().string();
    const std::string log = (folder / "process.log").string();
    const std::string on3 = protocol::CommandText(3, true);
    const auto timed = [&](const std::string &program, const std::vector<std::string> &arguments,
                           const std::string &figure) {
        const auto exited = RunToExit(program, arguments, folder.string(), log);
        if (!exited || exited->code != 0) {
            Fail(figure + " did not end with 0 (see " + log + ")");
            return false;
        }
        Add(figure, exited->ms);
        return true;
    };
    // The first open of a new port may have restarted the board, and relayctl then waits for
    // it to boot; this one leaves the port so that no later open restarts it.
    if (!RunToExit(config.bin + "/relayctl", {"--port", port, "--baud", b, "status"},
                   folder.string(), log)) {
        Fail("cannot start relayctl");
        return false;
    }
    // For information: the same calls with the machine's own lock folder bound back over the
    // tmpfs (Qt SerialPort locks in /var/lock), each open and close paying what its disk costs.
    const auto onMachineLocks = [&] {
        if (mount(config.machineLocks.c_str(), "/var/lock", nullptr, MS_BIND, nullptr) != 0) {
            Fail(std::string("cannot bind the machine's lock folder: ") + std::strerror(errno));
            return false;
        }
        board.emulator().setRelay(3, false);
        const bool ran = timed(config.bin + "/relayctl", {"--port", port, "--baud", b, "status"},
                               "relayctl" + b + ".status.machine") &&
                         timed(config.bin + "/relayctl", {"--port", port, "--baud", b, "on", "3"},
                               "relayctl" + b + ".on3.machine");
        if (umount2("/var/lock", 0) != 0) {
            Fail(std::string("the machine's lock folder stays bound: ") + std::strerror(errno));
            return false;
        }
        return ran;
    };
    // A Python start evicts the CPU's caches: a relayctl call straight after one took a quarter
    // longer, and the first call of a round, two processes after one, was still the slower of
    // the two, a cost their trivial process was not charged alike. So relayctl's calls, their
    // trivial process and the ideal client run in rounds of their own, and the one-liners after.
    for (int call = 0; call < config.rounds * ProcessCallsPerRound; ++call) {
        board.emulator().setRelay(3, false);
        if (!timed("/bin/true", {}, "true.run") ||
            !timed(config.bin + "/relayctl", {"--port", port, "--baud", b, "status"},
                   "relayctl" + b + ".status") ||
            !timed(config.bin + "/relayctl", {"--port", port, "--baud", b, "on", "3"},
                   "relayctl" + b + ".on3"))
            return false;
        if (call % ProcessCallsPerRound == 0 && !config.machineLocks.empty() && !onMachineLocks())
            return false;
        const auto status = ideal.exchange({});
        const auto switched = ideal.exchange({on3});
        if (!status || !switched) {
            Fail("the ideal client got no status reply");
            return false;
        }
        Add("ideal" + b + ".process.status", *status);
        Add("ideal" + b + ".process.on3", *status + *switched);
    }
    for (int round = 0; round < config.rounds; ++round) {
        board.emulator().setRelay(3, false);
        if (!timed("/usr/bin/python3", {"-c", PyserialExchange, port, b},
                   "pyserial" + b + ".status") ||
            !timed("/usr/bin/python3", {"-c", PyserialExchange, port, b, on3},
                   "pyserial" + b + ".on3"))
            return false;
    }
    return true;
}
