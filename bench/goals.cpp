// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/goals.h"

#include "bench/probes.h"
#include "bench/samples.h"

#include <algorithm>

namespace {

// What a click's path to the wire may take over the early bare button's: half of what the
// stock button's repaint before it acts costs in the same run. A program that paints, or
// does any such work, before it writes misses; the cost of being a larger process than a
// window with one button (the same instructions waking a little slower) does not.
constexpr double ClickAllowedShareOfRepaint = 0.5;

// The ten OFF lines and the query go out in one go; their line times dwarf what is ours, so
// the allowance is the same as REFRESH's.
constexpr double RecolourAllowedMs = 0.3;
// Between the settle's end and the query: the pump's return and the write.
constexpr double FirstStatusAllowedMs = 1;
// Mapping and painting the window once the state is known: what the minimal window needs
// for its first paint is 25 to 50 ms from its start, most of it before it maps.
constexpr double PaintedAllowedMs = 15;
constexpr double MemoryAllowedMiB = 3;
// A whole relayctl run over its exchange and a process's start: Qt's and the link's start-up.
constexpr double ProcessAllowedMs = 5;

std::vector<std::string> AtEveryRate(const std::string &program, const std::string &figure)
{
    std::vector<std::string> keys;
    for (const int baud : Bauds)
        keys.push_back(program + Baud(baud) + "." + figure);
    return keys;
}

} // namespace

double ClickPath(const std::string &button, int baud)
{
    return Median(button + Baud(baud) + ".wire") - Median("ideal" + Baud(baud) + ".bare");
}

double RepaintBeforeActing(int baud)
{
    return ClickPath("bare", baud) - ClickPath("fair", baud);
}

double BareAnswerOver(int baud)
{
    return Median("reading" + Baud(baud) + ".refresh") - Median("ideal" + Baud(baud) + ".refresh") -
           ClickPath("fair", baud);
}

std::vector<GoalRow> Goals(const Config &config)
{
    std::vector<GoalRow> rows;
    for (const int baud : Bauds) {
        const std::string b = Baud(baud);
        const std::string ideal = "ideal" + b + ".";
        const Reference fair{"early bare button's click path", ClickPath("fair", baud)};
        const double clickAllowed =
            std::max(0.0, ClickAllowedShareOfRepaint * RepaintBeforeActing(baud));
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
                 {{"ideal client", Median(ideal + click.idealKey)}, fair},
                 clickAllowed});
        }
        rows.push_back({"Quillet " + b + ": click REFRESH → cmdON(1) recoloured",
                        "ms",
                        Figure("quillet" + b + ".refresh"),
                        {{"ideal client", Median(ideal + "refresh")}, fair},
                        RecolourAllowedMs});
        rows.push_back({"Quillet " + b + ": click ALL OFF → cmdON(1) recoloured",
                        "ms",
                        Figure("quillet" + b + ".alloff"),
                        {{"ideal client", Median(ideal + "alloff")}, fair},
                        RecolourAllowedMs});
        rows.push_back({"Quillet " + b + ": settle's end → first \"STATUS\" on the wire",
                        "ms",
                        Figure("quillet" + b + ".settle.status"),
                        {{"ideal client's \"STATUS\" line", Median(ideal + "status")}},
                        FirstStatusAllowedMs});
        rows.push_back({"Quillet " + b + ": settle's end → window painted",
                        "ms",
                        Figure("quillet" + b + ".settle.paint"),
                        {{"ideal client's status query", Median(ideal + "refresh")}},
                        PaintedAllowedMs});
    }
    for (const int baud : ProcessBauds) {
        const std::string b = Baud(baud);
        const Reference start{"a trivial process's start and end", Median("true.run")};
        const struct {
            const char *figure;
            const char *key;
        } commands[] = {
            {"status", "status"},
            {"on 3, read back", "on3"},
        };
        for (const auto &command : commands) {
            const std::string name =
                "relayctl " + b + ": `relayctl " + command.figure + "`, the whole process";
            const std::string key = std::string(".") + command.key;
            rows.push_back(
                {name,
                 "ms",
                 Figure("relayctl" + b + key),
                 {{"ideal client's exchanges", Median("ideal" + b + ".process" + key)}, start},
                 ProcessAllowedMs});
            rows.push_back({name + ", against pyserial",
                            "ms",
                            Figure("relayctl" + b + key),
                            {{"a pyserial one-liner's", Median("pyserial" + b + key)}},
                            0});
        }
    }
    const double minimalWakeups = Median("minimal.idle.wakeups");
    const double settleSeconds = SettleSampledMs() / 1000;
    for (const char *program : {"Brenlow", "Quillet"}) {
        const std::string key = program[0] == 'B' ? "brenlow" : "quillet";
        rows.push_back({std::string(program) + ": peak resident memory (VmHWM)",
                        "MiB",
                        Pooled(AtEveryRate(key, "hwm")),
                        {{"minimal window with a caption", Median("captioned.hwm")}},
                        MemoryAllowedMiB});
        rows.push_back({std::string(program) + ": wake-ups in " + Number(SettleSampledMs()) +
                            " ms of the settle",
                        "",
                        Pooled(AtEveryRate(key, "settle.wakeups")),
                        {{"minimal window idle for as long", minimalWakeups * settleSeconds}},
                        0});
        rows.push_back({std::string(program) + ": wake-ups in " +
                            std::to_string(config.idleSeconds) + " s idle on a pty",
                        "/s",
                        Figure(key + ".idle.wakeups"),
                        {{"minimal window", minimalWakeups}},
                        0});
    }
    return rows;
}
