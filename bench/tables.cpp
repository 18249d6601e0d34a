// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/tables.h"

#include "bench/goals.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "bench/samples.h"

#include <cstdio>
#include <fstream>
#include <sys/utsname.h>
#include <vector>

namespace {

// What the bare window's early button takes over the ideal client's same line: Qt's, the X
// server's and XTest's share of a click before a program's own code runs.
double ClickPath(int baud)
{
    // A difference of two medians, not the median of paired differences: medians of 18 ms and 16
    // ms give 2 ms. A figure without samples counts as 0 here, so the result means something only
    // when both have been taken.
    return Median("early" + Baud(baud) + ".wire") - Median("ideal" + Baud(baud) + ".brenlow.on");
}

} // namespace

void PrintReferences(const Config &config)
{
    // The rows are printed in the order they are added. Each one looks its figure up by a key that
    // must match, letter for letter, the one its samples were added under; a key nobody added to
    // gives an empty figure, not an error.
    std::vector<InfoRow> rows;
    for (const int baud : Bauds) {
        // The same spelling of the rate goes into keys and labels: 9600 gives the key
        // "ideal9600.refresh" and the label "Ideal client 9600: ".
        const std::string b = Baud(baud);
        const std::string ideal = "Ideal client " + b + ": ";
        const std::string bare = "Bare window " + b + ": ";
        // This row and the next are the two figures ClickPath subtracts, so the line under the
        // table can be checked against them.
        rows.push_back({ideal + "\"RELAY 01 ON\" written → on the wire", "ms",
                        Figure("ideal" + b + ".brenlow.on")});
        rows.push_back({bare + "click its early button → \"RELAY 01 ON\" on the wire", "ms",
                        Figure("early" + b + ".wire")});
        rows.push_back(
            {ideal + "\"STATUS\" written → on the wire", "ms", Figure("ideal" + b + ".status")});
        rows.push_back({ideal + "\"STATUS\" written → \"st=\" and ten read", "ms",
                        Figure("ideal" + b + ".refresh")});
        rows.push_back({bare + "click REFRESH → its ON button recoloured", "ms",
                        Figure("bare" + b + ".refresh")});
        rows.push_back({ideal + "ten OFF lines and \"STATUS\" → \"st=\" and ten read", "ms",
                        Figure("ideal" + b + ".alloff")});
        rows.push_back({bare + "click ALL OFF → its ON button recoloured", "ms",
                        Figure("bare" + b + ".alloff")});
        rows.push_back({"C client " + b + ": the status exchange, the whole process", "ms",
                        Figure("client" + b + ".status")});
        rows.push_back({"C client " + b + ": on 3 and read back, the whole process", "ms",
                        Figure("client" + b + ".on3")});
        rows.push_back({"pyserial one-liner " + b + ": the status exchange, the whole process",
                        "ms", Figure("pyserial" + b + ".status")});
        rows.push_back({"pyserial one-liner " + b + ": on 3 and read back, the whole process", "ms",
                        Figure("pyserial" + b + ".on3")});
        // These figures belong to runs with the machine's own lock folder configured; without one
        // the rows are left out instead of standing there empty.
        if (!config.machineLocks.empty()) {
            rows.push_back(
                {"relayctl " + b + ": `relayctl status`, locking in the machine's own lock folder",
                 "ms", Figure("relayctl" + b + ".status.machine")});
            rows.push_back(
                {"relayctl " + b + ": `relayctl on 3`, locking in the machine's own lock folder",
                 "ms", Figure("relayctl" + b + ".on3.machine")});
        }
    }
    // From here on the keys carry no baud rate, so these rows stand outside the loop and appear
    // once.
    rows.push_back(
        {"A trivial process (/bin/true): start → exit reaped", "ms", Figure("true.run")});
    rows.push_back({"Minimal window: start → mapped", "ms", Figure("minimal.map")});
    rows.push_back({"Minimal window: start → painted", "ms", Figure("minimal.paint")});
    // CPU time is a total over the whole idle stretch, so its length is part of the label; the
    // wake-ups below are a rate and need none.
    rows.push_back({"Minimal window: on CPU in " + std::to_string(config.idleSeconds) + " s idle",
                    "ms", Figure("minimal.idle.cpu")});
    rows.push_back({"Minimal window: wake-ups in idle", "/s", Figure("minimal.idle.wakeups")});
    rows.push_back(
        {"Minimal window with a caption: private dirty memory", "MiB", Figure("captioned.dirty")});
    rows.push_back({"Minimal window with a caption: peak resident memory (VmHWM)", "MiB",
                    Figure("captioned.hwm")});
    rows.push_back({"Minimal window: private dirty memory", "MiB", Figure("minimal.dirty")});
    rows.push_back({"Minimal window: peak resident memory (VmHWM)", "MiB", Figure("minimal.hwm")});
    // From this row to the last, the figures tell what the X server and the measuring itself cost,
    // which is needed to judge how finely the other figures can be read.
    rows.push_back({"X server alone: XTest release → ButtonRelease at our own window", "ms",
                    Figure("x.click")});
    rows.push_back(
        {"Open watch: a pty's open() returned → the open stamped", "ms", Figure("rig.open.watch")});
    rows.push_back(
        {"One pixel reading, nothing drawing (round trip)", "ms", Figure("rig.pixel.idle")});
    rows.push_back({"The reading that saw a change (round trip)", "ms", Figure("rig.pixel.wait")});
    // Two readings whose middles lie 0.4 ms apart give 0.2 ms here.
    rows.push_back({"Uncertainty of a seen change (±, half the distance of two readings)", "ms",
                    Figure("rig.pixel.uncertainty")});
    PrintInfo("Reference or rig", rows);
    std::printf("\nThe early button's click path (its click to wire less the ideal client's same "
                "line):");
    // The first rate follows the colon directly and each later one gets a comma, as in ": 2 ms at
    // 9600, 1 ms at 19200". The test compares values, so it relies on the first rate not occurring
    // again in Bauds.
    for (const int baud : Bauds)
        std::printf("%s %s ms at %d", baud == Bauds[0] ? "" : ",", Number(ClickPath(baud)).c_str(),
                    baud);
    std::printf(".\n");
}

void PrintBreakdown(const Config &config)
{
    std::vector<InfoRow> rows;
    for (const int baud : Bauds) {
        const std::string b = Baud(baud);
        rows.push_back(
            {"Brenlow " + b + ": start → port opened", "ms", Figure("brenlow" + b + ".open")});
        // Counted from the settle's end, so the wait for the board is not in this row or the next;
        // the row from start to painted does contain it.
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
        // This row and the next split one refresh at the moment "STATUS" is on the wire: first the
        // program's handling of the click, then the board's answer and the repaint. The medians of
        // the two parts need not add up to the median of the whole.
        rows.push_back({"Quillet " + b + ": click REFRESH → \"STATUS\" on the wire", "ms",
                        Figure("quillet" + b + ".refresh.wire")});
        rows.push_back({"Quillet " + b + ": \"STATUS\" on the wire → recoloured", "ms",
                        Figure("quillet" + b + ".refresh.status")});
        rows.push_back({"Quillet " + b + ": click ALL OFF → \"RELAY1OFF\" on the wire", "ms",
                        Figure("quillet" + b + ".alloff.wire")});
        // Counted from the "STATUS" that follows the ten OFF lines, while the row above ends at
        // the first of them. The time the lines between take is therefore in neither row.
        rows.push_back({"Quillet " + b + ": \"STATUS\" after ten OFF on the wire → recoloured",
                        "ms", Figure("quillet" + b + ".alloff.status")});
    }
    for (const char *program : {"Brenlow", "Quillet"}) {
        // The keys are in lower case, so the name is mapped by its first letter: B gives
        // "brenlow", anything else "quillet". A third program in the list would need a case of its
        // own.
        const std::string key = program[0] == 'B' ? "brenlow" : "quillet";
        // The settle's CPU time is looked up at 9600 only, as in "brenlow9600.settle.cpu"; the
        // idle figure below has no rate in its key, as in "brenlow.idle.cpu".
        rows.push_back({std::string(program) + " 9600: on CPU in the " + std::to_string(SettleMs) +
                            " ms settle",
                        "ms", Figure(key + "9600.settle.cpu")});
        rows.push_back({std::string(program) + ": on CPU in " + std::to_string(config.idleSeconds) +
                            " s idle on a pty",
                        "ms", Figure(key + ".idle.cpu")});
    }
    PrintInfo("Part", rows);
}

void PrintBridgeReferences()
{
    std::vector<InfoRow> rows;
    // The first element spells out std::pair because it fixes the type of the list; the second is
    // converted to it. The first string of a pair goes into the keys, the second into the labels.
    for (const auto &[kind, board] :
         {std::pair{"emulator", "emulator"}, {"uno", "simulated Uno"}}) {
        for (const int baud : BridgeBauds) {
            // For the Uno at 9600 the tag is "bridge.uno9600", and its figures are that tag with
            // ".reference" and what follows.
            const std::string tag = "bridge." + std::string(kind) + Baud(baud);
            const std::string name = std::string(board) + " " + Baud(baud) + ": ";
            rows.push_back(
                {"Reference bridge, " + name + "command published → state confirmed back", "ms",
                 Figure(tag + ".reference")});
            // The same exchange with the time its bytes need on the line taken off, which leaves
            // what the bridge and the board add.
            rows.push_back({"Reference bridge, " + name + "the same, over the line's floor", "ms",
                            Figure(tag + ".reference.over")});
            // Compared as a std::string, since == on two char pointers would compare addresses.
            // Only the simulated Uno gets a row for its pin.
            if (std::string(kind) == "uno")
                rows.push_back(
                    {"Reference bridge, " + name + "command published → the relay's pin changed",
                     "ms", Figure(tag + ".reference.pin")});
        }
    }
    PrintInfo("The MQTT bridge's reference", rows);
}

std::string MachineLine(const Config &config)
{
    // Stays as it is when /proc/cpuinfo cannot be opened or has no "model name" line.
    std::string model = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        // Searching backwards from position 0 can match only at the start of the line. The first
        // processor listed stands for them all.
        if (line.rfind("model name", 0) == 0) {
            // The 2 skips the colon and the space after it: "model name : Some CPU" gives "Some
            // CPU".
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    // Zeroed first, so that the release is an empty string, not leftover memory, should uname
    // fail.
    utsname system{};
    uname(&system);
    const Cores cores = UsableCores();
    return model + ", " + std::to_string(cores.usable) + " of " + std::to_string(cores.online) +
           " cores usable (CPUs " + cores.list + "), Linux " + system.release + ", Qt " +
           config.qtVersion;
}
