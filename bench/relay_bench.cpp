// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay_bench: what Brenlow, Quillet and relayctl add to what the toolkit, the line and a
// process cost anyway. Runs the real programs on an X display (started by
// scripts/benchmark.sh), each against a controller emulator in this process that paces bytes
// at a real baud rate, clicks their buttons with XTest, sees the windows map and the buttons
// recolour through the X server. Every click of a program is paired with the same click on the
// bare window (bench/minimal_window.cpp) just before it, and every relayctl call with the same
// exchanges by the C client (bench/c_client.c): the goals are on the medians of those pairs'
// differences. Start-up is judged against the ideal client (plain write and poll, no window)
// and the line's own time, memory against the minimal window with a caption. The emulator's
// timestamps and ours come from the same steady clock, and a figure below the line time of
// its bytes stops the run. Prints Markdown tables; the last line is "N goals met, M missed",
// or, when the rig failed, why.
//
// The MQTT bridge is measured beside a reference bridge in the same run (bridge.*, which runs
// mqtt/bridge_samples.py), and its goals are in the same verdict.
//
// The parts: runs.* run the programs and their references (references.*), bridge.* the
// bridges, probes.* take the moments and figures, samples.* keep them, goals.* judge them,
// tables.* and report.* print.

#include "bench/bridge.h"
#include "bench/config.h"
#include "bench/goals.h"
#include "bench/ideal_client.h"
#include "bench/idle_states.h"
#include "bench/probes.h"
#include "bench/report.h"
#include "bench/runs.h"
#include "bench/samples.h"
#include "bench/tables.h"
#include "bench/x_display.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

int Usage()
{
    std::fprintf(
        stderr,
        "usage: relay_bench --bin DIR [--runs N] [--rounds N] [--idle S] [--qt-version V] "
        "[--keep] [--cold-cores] [--machine-locks DIR] [--only programs|bridge]\n"
        "Runs DIR/brenlow, DIR/quillet and DIR/minimal_window on $DISPLAY, DIR/relayctl "
        "beside DIR/relay_c_client and a pyserial one-liner, and DIR/relay-mqtt beside a "
        "reference bridge on DIR/relay-emulator and DIR/uno-sim; prints Markdown tables.\n"
        "  --runs N    program starts per figure (default 12, the least for a verdict)\n"
        "  --rounds N  rounds of clicks per start (default 2)\n"
        "  --idle S    length of the idle stretch (default 10)\n"
        "  --keep      keep the scratch folder with the programs' logs\n"
        "  --cold-cores  leave the cores' idle states to the kernel (held shallow otherwise)\n"
        "  --machine-locks DIR  the machine's lock folder, hidden under a tmpfs in this mount\n"
        "              namespace and bound at DIR: relayctl is also timed with it bound back\n"
        "  --only PART the windows' and relayctl's part (programs: needs $DISPLAY) or the MQTT\n"
        "              bridge's (bridge) alone, judged alone\n");
    return 2;
}

// Brenlow's, Quillet's and relayctl's runs, their references and the idle stretch; returns
// whether the open watch ran at real-time priority.
bool RunPrograms(XDisplay &x, const Config &config, const fs::path &scratch)
{
    std::map<int, std::unique_ptr<IdealClient>> ideal;
    for (const int baud : Bauds) {
        ideal[baud] = std::make_unique<IdealClient>(baud);
        if (!ideal[baud]->start())
            Fail("the ideal client: " + ideal[baud]->error());
    }
    for (double ms : x.selfClicks(15))
        Add("x.click", ms);
    const bool realTime = MeasureOpenWatch(50);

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
            Progress(n + "relayctl, the C client and pyserial at " + Baud(baud));
            RunProcessExchanges(config, folder / ("process-" + Baud(baud)), baud);
        }
    }
    std::fprintf(stderr, "relay_bench: %d s idle, all programs at once\n", config.idleSeconds);
    RunIdle(config, scratch / "idle");
    return realTime;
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
        else if (arg == "--cold-cores")
            config.coldCores = true;
        else if (arg == "--machine-locks")
            config.machineLocks = value();
        else if (arg == "--only") {
            const std::string part = value();
            if (part != "programs" && part != "bridge")
                return Usage();
            config.only = part == "bridge" ? Part::Bridge : Part::Programs;
        } else
            return Usage();
    }
    if (config.bin.empty() || config.runs < 1 || config.rounds < 1 || config.idleSeconds < 1)
        return Usage();
    config.bin = fs::absolute(config.bin).string();

    const bool programs = config.only != Part::Bridge;
    const bool bridge = config.only != Part::Programs;
    std::unique_ptr<XDisplay> x;
    if (programs) {
        x = std::make_unique<XDisplay>();
        if (!x->error().empty()) {
            std::fprintf(stderr, "relay_bench: %s\n", x->error().c_str());
            return 1;
        }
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

    const IdleStatesHold idleStates(!config.coldCores);
    try {
        bool realTime = false;
        if (programs)
            realTime = RunPrograms(*x, config, scratch);
        if (bridge) {
            std::fprintf(stderr, "relay_bench: the MQTT bridge, beside the reference bridge\n");
            RunBridges(config, scratch / "bridge");
        }

        const std::vector<GoalRow> goals = Goals(config);
        RequireSamples(goals);
        std::printf("Machine: %s\n", MachineLine(config).c_str());
        std::printf("Idle states: %s\n", idleStates.describe().c_str());
        if (programs)
            std::printf("Open watch: %s\n",
                        realTime ? "a thread at real-time priority (SCHED_FIFO)"
                                 : "a thread at normal priority (real-time not permitted): under "
                                   "load its stamps may come late, and flatter the programs");
        std::printf("\n");
        const Verdicts verdicts = PrintGoals(goals);
        if (programs) {
            PrintReferences(config);
            PrintBreakdown(config);
        }
        if (bridge)
            PrintBridgeReferences();
        if (config.keep)
            std::printf("\nScratch folder: %s\n", scratch.c_str());
        else
            fs::remove_all(scratch);
        if (config.runs < VerdictRuns)
            std::printf("\nA short run: %d starts per start-up figure, %d make a verdict.\n",
                        config.runs, VerdictRuns);
        std::printf("\n%d goals met, %d missed\n", verdicts.met, verdicts.missed);
        return 0;
    } catch (const RigFailure &failure) {
        std::fflush(stdout);
        std::printf("\nThe rig failed, so no verdict: %s\nScratch folder kept: %s\n",
                    failure.what(), scratch.c_str());
        return 1;
    }
}
