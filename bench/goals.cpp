// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/goals.h"

#include "bench/bridge.h"
#include "bench/probes.h"
#include "bench/samples.h"

namespace {

// What a program's click may take over the bare window's same click, paired click by click
// (to the wire: over the early button's, each less its line's own time):
// the programs' buttons, their reading of the reply and their repaint are Qt's own, and what
// a dozen more controls and the serial link add must stay within what no one can see.
constexpr double PairedClickAllowedMs = 0.05;
// From the settle's end to the first query's last byte, over that line's own time: the wake
// at the settle's end and the write.
constexpr double FirstStatusAllowedMs = 0.4;
// From the settle's end to the window painted, over the status exchange: mapping and painting
// the window once the state is known.
constexpr double PaintedAllowedMs = 5;
// Over the minimal window with a caption: memory of the programs' own (their controls, their
// fonts, the link), private to each process and at its peak.
constexpr double PrivateDirtyAllowedMiB = 1.0;
constexpr double PeakAllowedMiB = 2.5;
// A whole relayctl call over the C client's same exchanges: Qt's start and the link's open.
constexpr double ProcessAllowedMs = 2.0;
// A command published to a bridge, to its state confirmed back at the client, over the line's
// floor (the command, STATUS and the board's reply): the broker's two hops there and back,
// the bridge's and the client's own work.
constexpr double BridgeOverFloorAllowedMs = 2.0;
// The same command to the relay's pin, over the command's own line time.
constexpr double BridgePinAllowedMs = 2.0;
// Ten bridges on one broker driven at once, over one of them driven alone in turn with them:
// the broker has up to ten messages at the same moment to pass on, one after the other; a
// quarter of a millisecond, where a bridge that held up the others, or a broker that a bridge
// kept busy, would cost a whole command's time (33 ms at 9600).
constexpr double TenBoardsAllowedMs = 0.25;
// A bridge's private dirty memory, whatever its board.
constexpr double BridgeDirtyMostMiB = 4.0;

// A figure taken sample by sample over its own line's floor (the bridges').
GoalRow OverFloor(const std::string &figure, const std::string &key, const std::string &floor,
                  double allowed)
{
    return {figure,
            "ms",
            Figure(key),
            {floor, Median(key + ".floor")},
            true,
            Figure(key + ".over"),
            allowed,
            false,
            "each less its floor"};
}

std::vector<std::string> AtEveryRate(const std::string &program, const std::string &figure)
{
    std::vector<std::string> keys;
    for (const int baud : Bauds)
        keys.push_back(program + Baud(baud) + "." + figure);
    return keys;
}

GoalRow Paired(const std::string &figure, const std::string &key, const Reference &reference,
               double allowed)
{
    return {figure,  "ms",  Figure(key), reference, true, Figure(key + ".pair"),
            allowed, false, "pairs"};
}

// A figure whose median is judged against the reference's.
GoalRow Against(const std::string &figure, const std::string &unit,
                const std::optional<Summary> &measured, const Reference &reference, double allowed)
{
    return {figure, unit, measured, reference, false, std::nullopt, allowed, false, "pairs"};
}

// Brenlow's, Quillet's and relayctl's.
std::vector<GoalRow> ProgramGoals(const Config &config)
{
    std::vector<GoalRow> rows;
    for (const int baud : Bauds) {
        const std::string b = Baud(baud);
        const Reference early{"the bare window's early button", Median("early" + b + ".wire")};
        const std::string brenlow = "Brenlow " + b + ": ";
        const std::string quillet = "Quillet " + b + ": ";
        rows.push_back(Paired(brenlow + "click ON → \"RELAY 01 ON\" on the wire",
                              "brenlow" + b + ".on.wire", early, PairedClickAllowedMs));
        rows.push_back(Paired(brenlow + "click OFF → \"RELAY 01 OFF\" on the wire",
                              "brenlow" + b + ".off.wire", early, PairedClickAllowedMs));
        rows.push_back(Paired(quillet + "click ON(1) → \"RELAY1ON\" on the wire",
                              "quillet" + b + ".on.wire", early, PairedClickAllowedMs));
        rows.push_back(Paired(
            quillet + "click REFRESH → cmdON(1) recoloured", "quillet" + b + ".refresh",
            {"the bare window's REFRESH", Median("bare" + b + ".refresh")}, PairedClickAllowedMs));
        rows.push_back(Paired(
            quillet + "click ALL OFF → cmdON(1) recoloured", "quillet" + b + ".alloff",
            {"the bare window's ALL OFF", Median("bare" + b + ".alloff")}, PairedClickAllowedMs));
        rows.push_back(
            Against(quillet + "settle's end → first \"STATUS\" on the wire", "ms",
                    Figure("quillet" + b + ".settle.status"),
                    {"the ideal client's \"STATUS\" line", Median("ideal" + b + ".status")},
                    FirstStatusAllowedMs));
        rows.push_back(
            Against(quillet + "settle's end → window painted", "ms",
                    Figure("quillet" + b + ".settle.paint"),
                    {"the ideal client's status exchange", Median("ideal" + b + ".refresh")},
                    PaintedAllowedMs));
        for (const auto &[command, key] : {std::pair{"status", "status"}, {"on 3", "on3"}}) {
            rows.push_back(
                Paired("relayctl " + b + ": `relayctl " + command + "`, the whole process",
                       "relayctl" + b + "." + key,
                       {"the C client's", Median("client" + b + "." + key)}, ProcessAllowedMs));
        }
    }
    const double minimalWakeups = Median("minimal.idle.wakeups");
    const double settleSeconds = SettleSampledMs() / 1000;
    for (const char *program : {"Brenlow", "Quillet"}) {
        const std::string key = program[0] == 'B' ? "brenlow" : "quillet";
        const std::string name = program;
        rows.push_back(Against(name + ": private dirty memory (smaps_rollup)", "MiB",
                               Pooled(AtEveryRate(key, "dirty")),
                               {"the minimal window with a caption", Median("captioned.dirty")},
                               PrivateDirtyAllowedMiB));
        rows.push_back(Against(
            name + ": peak resident memory (VmHWM)", "MiB", Pooled(AtEveryRate(key, "hwm")),
            {"the minimal window with a caption", Median("captioned.hwm")}, PeakAllowedMiB));
        rows.push_back(
            Against(name + ": wake-ups in " + Number(SettleSampledMs()) + " ms of the settle", "",
                    Pooled(AtEveryRate(key, "settle.wakeups")),
                    {"the minimal window idle for as long", minimalWakeups * settleSeconds}, 0));
        rows.push_back(Against(
            name + ": wake-ups in " + std::to_string(config.idleSeconds) + " s idle on a pty", "/s",
            Figure(key + ".idle.wakeups"), {"the minimal window", minimalWakeups}, 0));
    }
    return rows;
}

// relay-mqtt's: each command against the line, and against the reference bridge's same
// command on a board of the same kind and rate, paired.
std::vector<GoalRow> BridgeGoals(const Config &config)
{
    std::vector<GoalRow> rows;
    for (const auto &[kind, board] :
         {std::pair{"emulator", "emulator"}, {"uno", "simulated Uno"}}) {
        for (const int baud : BridgeBauds) {
            const std::string tag = "bridge." + std::string(kind) + Baud(baud);
            const std::string name = "relay-mqtt, " + std::string(board) + " " + Baud(baud) + ": ";
            rows.push_back(OverFloor(name + "command published → state confirmed back",
                                     tag + ".confirmed", "the line's floor",
                                     BridgeOverFloorAllowedMs));
            GoalRow ahead =
                Paired(name + "the same, against the reference bridge", tag + ".confirmed",
                       {"the reference bridge's", Median(tag + ".reference")}, 0);
            ahead.strictlyBelow = true;
            rows.push_back(ahead);
            if (std::string(kind) == "uno")
                rows.push_back(OverFloor(name + "command published → the relay's pin changed",
                                         tag + ".confirmed.pin", "the command's line",
                                         BridgePinAllowedMs));
        }
    }
    // Each command less its own floor, as the single bridges' figures are: ON and OFF differ by
    // a byte, a millisecond at 9600, and a median of the two mixed lands anywhere in that gap
    // from one run to the next.
    rows.push_back(Against("Ten bridges on one broker, emulators 9600, all driven at once: "
                           "command → state confirmed back, over its line's floor",
                           "ms", Figure("bridge.ten.over"),
                           {"one of them driven alone, likewise", Median("bridge.one.over")},
                           TenBoardsAllowedMs));
    rows.push_back(Against("relay-mqtt: private dirty memory (smaps_rollup)", "MiB",
                           Figure("bridge.dirty"), {"a bound of its own", 0}, BridgeDirtyMostMiB));
    rows.push_back(Against("relay-mqtt --poll 0: wake-ups in " +
                               std::to_string(BridgeIdleSeconds(config)) + " s with nothing to do",
                           "", Figure("bridge.idle.wakeups"), {"none", 0}, 0));
    return rows;
}

} // namespace

std::vector<GoalRow> Goals(const Config &config)
{
    std::vector<GoalRow> rows;
    if (config.only != Part::Bridge)
        rows = ProgramGoals(config);
    if (config.only != Part::Programs) {
        const std::vector<GoalRow> bridge = BridgeGoals(config);
        rows.insert(rows.end(), bridge.begin(), bridge.end());
    }
    return rows;
}
