// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/bridge.h"

#include "bench/measure.h"
#include "bench/samples.h"
#include "link/protocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Pairs of commands per figure and per start of the programs' figures (--runs): 192 pairs in
// a verdict's run, whose median stays within a few hundredths of a millisecond from run to
// run; 16 in a rig check.
constexpr int PairsPerRun = 16;
constexpr int IdleMostSeconds = 25;

} // namespace

double BridgeFloorMs(int baud, const std::string &command, int exchanges)
{
    const std::size_t bytes = command.size() + 1 +
                              std::size_t(exchanges) * std::size_t(protocol::StatusRequestBytes +
                                                                   protocol::StatusReplyLength);
    return LineMs(int(bytes), baud);
}

int BridgeIdleSeconds(const Config &config)
{
    return std::min(config.idleSeconds, IdleMostSeconds);
}

void RunBridges(const Config &config, const fs::path &folder)
{
    fs::create_directories(folder);
    const std::string out = (folder / "samples.json").string();
    const std::string log = (folder / "bridge_samples.log").string();
    std::string bauds;
    for (const int baud : BridgeBauds)
        bauds += (bauds.empty() ? "" : ",") + Baud(baud);
    const auto exited = RunToExit(
        "/usr/bin/python3",
        {RELAY_BENCH_BRIDGE_SAMPLES, "--bin", config.bin, "--firmware", RELAY_BENCH_FIRMWARE,
         "--scratch", folder.string(), "--pairs", std::to_string(config.runs * PairsPerRun),
         "--rounds", std::to_string(config.runs), "--idle",
         std::to_string(BridgeIdleSeconds(config)), "--bauds", bauds, "--out", out},
        folder.string(), log);
    QFile file(QString::fromStdString(out));
    if (!exited || exited->code != 0 || !file.open(QIODevice::ReadOnly))
        Fail("the bridge's samples were not taken (see " + log + ")");
    QJsonParseError error{};
    const QJsonObject taken = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError)
        Fail("the bridge's samples cannot be read: " + error.errorString().toStdString());
    if (const QJsonValue failure = taken.value("failure"); failure.isString())
        Fail("the bridges: " + failure.toString().toStdString());
    const QJsonArray timed = taken.value("timed").toArray();
    for (const auto &row : timed) {
        // [figure, ms, baud, command, exchanges]
        const QJsonArray sample = row.toArray();
        const std::string figure = sample.at(0).toString().toStdString();
        const int baud = sample.at(2).toInt();
        const int exchanges = sample.at(4).toInt();
        const double floorMs =
            BridgeFloorMs(baud, sample.at(3).toString().toStdString(), exchanges);
        // The emulator writes a reply's first byte as it starts it: a reader may have the whole
        // reply a byte time sooner than its bytes take.
        const double ms = AddTimed(figure, sample.at(1).toDouble(),
                                   floorMs - (exchanges > 0 ? LineMs(1, baud) : 0));
        Add(figure + ".over", ms - floorMs);
        Add(figure + ".floor", floorMs);
    }
    const QJsonArray values = taken.value("values").toArray();
    for (const auto &row : values)
        Add(row.toArray().at(0).toString().toStdString(), row.toArray().at(1).toDouble());
}
