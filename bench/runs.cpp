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

// Starts Brenlow or Quillet in the session with its setup file, and samples its settle;
// returns the moment the port opened.
Clock::time_point StartAndSettle(XDisplay &x, Session &session, const Config &config,
                                 const std::string &program, const std::string &setupFile,
                                 const std::string &setup, const std::string &tag)
{
    x.dropEvents();
    session.start(config.bin + "/" + program, setupFile, setup);
    return SampleSettle(session, tag);
}

// A program's click figure and its pair: the difference with the bare window's same click,
// taken just before (for a click to the wire, each less its line's own time).
void AddPaired(const std::string &figure, double ms, double bareMs)
{
    Add(figure + ".pair", ms - bareMs);
}

// Clicks of an ON button a round (Quillet's ON(1), Brenlow's ON and OFF), as many as the
// round's REFRESH clicks, so that each click's median rests on as many pairs.
constexpr int OnClicksPerRound = 5;
constexpr int AllOffClicksPerRound = 4;

} // namespace

void RunBrenlow(XDisplay &x, const Config &config, const fs::path &folder, int baud,
                IdealClient &ideal)
{
    const std::string tag = "brenlow" + Baud(baud);
    Session session(folder, Paced(baud, true));
    const Clock::time_point opened =
        StartAndSettle(x, session, config, "brenlow", "BrenlowSetup.dat", BrenlowSetup(baud), tag);
    const StartUp up = WaitForWindow(x, session, opened, BrenlowClient, Swatch(BrenlowOn), tag, 0);

    References references(x, config, folder, ideal, baud);
    references.start();
    RelayEmulator &emulator = session.emulator();
    // ON and OFF clicked as often a round as Quillet's ON(1), so that each median rests on as
    // many pairs.
    for (int click = 0; click < config.rounds * OnClicksPerRound; ++click) {
        const struct {
            const TwipsBox &button;
            std::string line;
            Rgb shows;
            const char *figure;
        } steps[] = {{BrenlowOn, std::string(protocol::BrenlowOn), OnGreen, "on"},
                     {BrenlowOff, std::string(protocol::BrenlowOff), OffGreen, "off"}};
        for (const auto &step : steps) {
            references.idealLine(step.line, std::string("brenlow.") + step.figure);
            const double early = references.earlyClick();
            emulator.clearLog();
            const Clock::time_point released = Click(x, up.window, step.button);
            const RelayEmulator::ReceivedLine line = LineNumber(emulator, 0, step.line);
            const std::string figure = tag + "." + step.figure + ".wire";
            const double floorMs = LineFloorMs(baud, {step.line});
            AddPaired(figure, AddTimed(figure, Milliseconds(line.at - released), floorMs) - floorMs,
                      early);
            WaitForPixel(x, up.window.id, Swatch(BrenlowOn), step.shows, Clock::now() + 5s,
                         "Brenlow's ON button did not follow " + step.line);
            std::this_thread::sleep_for(20ms);
        }
    }
    RecordMemory(session, tag);
}

void RunQuillet(XDisplay &x, const Config &config, const fs::path &folder, int baud,
                IdealClient &ideal)
{
    const std::string tag = "quillet" + Baud(baud);
    Session session(folder, Paced(baud, true));
    const Clock::time_point opened =
        StartAndSettle(x, session, config, "quillet", "QuilletSetup.dat", QuilletSetup(baud), tag);

    RelayEmulator &emulator = session.emulator();
    const std::string statusRequest(protocol::StatusRequest);
    const RelayEmulator::ReceivedLine status = LineNumber(emulator, 0, statusRequest);
    const Point swatch = Swatch(QuilletOn1);
    // Its window shows the board's answer: painted no sooner than a status exchange allows.
    const StartUp up =
        WaitForWindow(x, session, opened, QuilletClient, swatch, tag, LineFloorMs(baud, {}, 1));
    AddTimed(tag + ".settle.status", Milliseconds(status.at - up.settleEnd),
             LineFloorMs(baud, {statusRequest}));

    References references(x, config, folder, ideal, baud);
    references.start();

    // Each step leaves cmdON(1) and relay 1 agreeing, so the next one starts from a known
    // state. Returns the click to recoloured and the click to the first line on the wire.
    struct Timed {
        double ms;
        double wire;
    };
    const auto step = [&](const TwipsBox &button, Rgb shows, const std::string &figure,
                          const std::vector<std::string> &expected) {
        emulator.clearLog();
        const Clock::time_point released = Click(x, up.window, button);
        const XDisplay::Seen seen = WaitForPixel(x, up.window.id, swatch, shows, Clock::now() + 5s,
                                                 "cmdON(1) did not recolour after " + figure);
        RelayEmulator::ReceivedLine first;
        RelayEmulator::ReceivedLine last;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            last = LineNumber(emulator, i, expected[i]);
            if (i == 0)
                first = last;
        }
        if (seen.at < last.at)
            Fail("cmdON(1) recoloured before the status query of " + figure);
        const std::string name = tag + "." + figure;
        const std::vector<std::string> lines(expected.begin(), expected.end() - 1);
        const Timed timed{AddTimed(name, Milliseconds(seen.at - released),
                                   LineFloorMs(baud, lines, 1), seen.uncertaintyMs),
                          AddTimed(name + ".wire", Milliseconds(first.at - released),
                                   LineFloorMs(baud, {expected.front()}))};
        Add(name + ".status", Milliseconds(seen.at - last.at));
        std::this_thread::sleep_for(20ms);
        return timed;
    };
    std::vector<std::string> allOff;
    for (int i = 1; i <= protocol::RelayCount; ++i)
        allOff.push_back(protocol::CommandText(i, false));
    std::vector<std::string> allOffExpected = allOff;
    allOffExpected.push_back(statusRequest);

    // The board's side switches relay 1, so that the answer must change cmdON(1); the bare
    // window answers just before.
    const auto refresh = [&](bool on) {
        references.idealExchange({}, "refresh");
        const double bare = references.bareRefresh(on);
        emulator.setRelay(1, on);
        AddPaired(tag + ".refresh",
                  step(QuilletRefresh, on ? OnGreen : OffGreen, "refresh", {statusRequest}).ms,
                  bare);
    };
    const auto allOffClick = [&] {
        references.idealExchange(allOff, "alloff");
        const double bare = references.bareAllOff();
        AddPaired(tag + ".alloff", step(QuilletAllOff, OffGreen, "alloff", allOffExpected).ms,
                  bare);
    };

    const std::string on1 = protocol::CommandText(1, true);
    const std::string off1 = protocol::CommandText(1, false);
    for (int round = 0; round < config.rounds; ++round) {
        // Relay 1 off and shown off here. ON(1)'s click to the wire is paired with the early
        // button's; its recolour (the command and a query) is for information. OFF(1)
        // switches it back between two clicks.
        for (int click = 0; click < OnClicksPerRound; ++click) {
            references.idealLine(on1, "quillet.on");
            references.idealLine(statusRequest, "status");
            const double early = references.earlyClick();
            AddPaired(tag + ".on.wire",
                      step(QuilletOn1, OnGreen, "on", {on1, statusRequest}).wire -
                          LineFloorMs(baud, {on1}),
                      early);
            if (click + 1 < OnClicksPerRound)
                step(QuilletOff1, OffGreen, "off", {off1, statusRequest});
        }
        // ALL OFF four times a round, each after a REFRESH that shows relay 1 on.
        refresh(false);
        for (int allOff = 0; allOff < AllOffClicksPerRound; ++allOff) {
            refresh(true);
            allOffClick();
        }
    }
    RecordMemory(session, tag);
}

void RunMinimal(XDisplay &x, const Config &config, const fs::path &folder)
{
    // Shown, painted, then as long again as the empty one stays up before its memory is read.
    const auto show = [&](Session &session, const std::vector<std::string> &arguments,
                          Clock::time_point *mapped) {
        x.dropEvents();
        session.start(config.bin + "/minimal_window", "", "", arguments);
        const Window window =
            FindWindow(x, session.pid(), MinimalClient, session.started + 15s, mapped);
        const Clock::time_point painted =
            WaitForPixel(x, window.id, MinimalSwatch, MinimalBackground, Clock::now() + 5s,
                         "the minimal window never showed")
                .at;
        if (mapped) {
            Add("minimal.map", Milliseconds(*mapped - session.started));
            Add("minimal.paint", Milliseconds(painted - session.started));
        }
        std::this_thread::sleep_for(200ms);
        return window;
    };
    {
        Session session(folder / "empty", {});
        Clock::time_point mapped;
        const Window window = show(session, {}, &mapped);
        for (double ms : x.pixelReadings(window.id, MinimalSwatch, 50))
            Add("rig.pixel.idle", ms);
        RecordMemory(session, "minimal");
    }
    Session session(folder / "caption", {});
    show(session, {"--caption"}, nullptr);
    RecordMemory(session, "captioned");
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
        const struct {
            const char *tag;
            const char *program;
            std::string setupFile;
            std::string setup;
        } programs[] = {{"brenlow", "brenlow", "BrenlowSetup.dat", BrenlowSetup(9600)},
                        {"quillet", "quillet", "QuilletSetup.dat", QuilletSetup(9600)},
                        {"minimal", "minimal_window", "", ""}};
        for (const auto &program : programs) {
            auto session =
                std::make_unique<Session>(folder / (program.tag + ("-" + n)), Paced(9600, true));
            session->start(config.bin + "/" + program.program, program.setupFile, program.setup);
            entries.push_back({program.tag, std::move(session)});
        }
    }
    // Past the settle and the first query of every program, and past what showing costs.
    std::this_thread::sleep_for(SettleMs * 1ms + 2s);
    std::vector<CpuTime> before;
    before.reserve(entries.size());
    for (const Entry &entry : entries) {
        const auto cpu = ReadCpuTime(entry.session->pid());
        if (!cpu)
            Fail(entry.tag + " ended before the idle stretch");
        before.push_back(*cpu);
    }
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(config.idleSeconds));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto after = ReadCpuTime(entries[i].session->pid());
        if (!after)
            Fail(entries[i].tag + " ended during the idle stretch");
        const double seconds = Milliseconds(Clock::now() - from) / 1000;
        Add(entries[i].tag + ".idle.cpu", after->onCpuMs - before[i].onCpuMs);
        Add(entries[i].tag + ".idle.wakeups", double(after->runs - before[i].runs) / seconds);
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
// thread's wake, a cold cache), where a click's spreads over tenths: each round makes
// relayctl's calls and their references this many times.
constexpr int ProcessCallsPerRound = 4;

} // namespace

void RunProcessExchanges(const Config &config, const fs::path &folder, int baud)
{
    const std::string b = Baud(baud);
    Session board(folder, Paced(baud, false));
    board.startEmulator();
    const std::string port = board.com4().string();
    const std::string log = (folder / "process.log").string();
    const std::string on3 = protocol::CommandText(3, true);
    const std::string relayctl = config.bin + "/relayctl";
    const std::vector<std::string> relayctlStatus{"--port", port, "--baud", b, "status"};
    const std::vector<std::string> relayctlOn3{"--port", port, "--baud", b, "on", "3"};
    // The C client takes the request and the reply's shape from the programs' protocol.
    const std::string client = config.bin + "/relay_c_client";
    const std::vector<std::string> clientStatus{port,
                                                b,
                                                std::string(protocol::StatusRequest),
                                                std::string(protocol::ReplyMarker),
                                                std::to_string(protocol::RelayCount),
                                                std::string(protocol::ReplyEnd)};
    std::vector<std::string> clientOn3 = clientStatus;
    clientOn3.push_back(on3);
    const double statusFloor = LineFloorMs(baud, {}, 1);
    const double on3Floor = LineFloorMs(baud, {on3}, 2);

    const auto timed = [&](const std::string &program, const std::vector<std::string> &arguments,
                           const std::string &figure, double floorMs) {
        const auto exited = RunToExit(program, arguments, folder.string(), log);
        if (!exited)
            Fail("cannot start " + program);
        if (exited->code != 0)
            Fail(figure + " did not end with 0 (see " + log + ")");
        return AddTimed(figure, exited->ms, floorMs);
    };
    // relayctl and the C client in turn, each after the other every second time, so that
    // neither always comes first after the other's exit; then relay 3 is checked.
    const auto pair = [&](const std::vector<std::string> &relayctlArguments,
                          const std::vector<std::string> &clientArguments, const std::string &key,
                          double floorMs, bool relayctlFirst) {
        double mine = 0;
        double reference = 0;
        for (int turn = 0; turn < 2; ++turn) {
            board.emulator().setRelay(3, false);
            if ((turn == 0) == relayctlFirst)
                mine = timed(relayctl, relayctlArguments, "relayctl" + b + key, floorMs);
            else
                reference = timed(client, clientArguments, "client" + b + key, floorMs);
            if (key == ".on3" && !board.emulator().relays()[2])
                Fail("relay 3 is not on after " + key);
        }
        Add("relayctl" + b + key + ".pair", mine - reference);
    };
    // The first open of a new port may have restarted the board, and relayctl then waits for
    // it to boot; this one leaves the port so that no later open restarts it.
    if (!RunToExit(relayctl, relayctlStatus, folder.string(), log))
        Fail("cannot start relayctl");
    // For information: the same calls with the machine's own lock folder bound back over the
    // tmpfs (Qt SerialPort locks in /var/lock), each open and close paying what its disk costs.
    const auto onMachineLocks = [&] {
        if (mount(config.machineLocks.c_str(), "/var/lock", nullptr, MS_BIND, nullptr) != 0)
            Fail(std::string("cannot bind the machine's lock folder: ") + std::strerror(errno));
        board.emulator().setRelay(3, false);
        timed(relayctl, relayctlStatus, "relayctl" + b + ".status.machine", statusFloor);
        timed(relayctl, relayctlOn3, "relayctl" + b + ".on3.machine", on3Floor);
        if (umount2("/var/lock", 0) != 0)
            Fail(std::string("the machine's lock folder stays bound: ") + std::strerror(errno));
    };
    // A Python start evicts the CPU's caches and slows whatever runs next: relayctl's calls and
    // their references run in rounds of their own, and the one-liners after.
    for (int call = 0; call < config.rounds * ProcessCallsPerRound; ++call) {
        timed("/bin/true", {}, "true.run", 0);
        pair(relayctlStatus, clientStatus, ".status", statusFloor, call % 2 == 0);
        pair(relayctlOn3, clientOn3, ".on3", on3Floor, call % 2 == 1);
        if (call % ProcessCallsPerRound == 0 && !config.machineLocks.empty())
            onMachineLocks();
    }
    for (int round = 0; round < config.rounds; ++round) {
        board.emulator().setRelay(3, false);
        timed("/usr/bin/python3", {"-c", PyserialExchange, port, b}, "pyserial" + b + ".status",
              statusFloor);
        timed("/usr/bin/python3", {"-c", PyserialExchange, port, b, on3}, "pyserial" + b + ".on3",
              on3Floor);
    }
}
