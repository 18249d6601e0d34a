// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/goals.h"

#include "bench/samples.h"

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
        rows.push_back({std::string(program) + " 9600: on CPU in the 3000 ms settle",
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
