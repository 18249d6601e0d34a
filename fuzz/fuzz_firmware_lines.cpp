// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the board firmware's line parser, as if they came off the line,
// and checks each command against the accepted lines worked out here on the raw bytes.
// DLE (0x10) and the byte after it are no line bytes but what happens between them:
//   DLE DLE        a DLE byte on the line
//   DLE 0x00-0x3f  the clock moves on by that many milliseconds
//   DLE 0x40-0x7f  ... by (byte - 0x40) times 100 ms, up to 6.3 s
//   DLE 0x80-0xbf  the receive buffer found full: bytes may be lost after the next
//                  (byte - 0x7f) bytes, 1 to 64
//   DLE 0xc0-0xff  nothing arrives for a while: the loop's idle check for a stale line
// The clock starts 3 s before it wraps.

#include "firmware/relay_controller/line_parser.h"
#include "fuzz/fuzz_check.h"
#include "link/protocol.h"

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>

static_assert(relayfw::RelayCount == protocol::RelayCount);

namespace {

using relayfw::Command;
using relayfw::CommandKind;

// Every line the board accepts, with its command.
const std::map<std::string, Command> &AcceptedLines()
{
    static const std::map<std::string, Command> lines = [] {
        std::map<std::string, Command> all;
        all[std::string(protocol::StatusRequest)] = Command{CommandKind::Status, 0};
        for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
            const auto number = static_cast<std::uint8_t>(relay);
            for (const bool on : {true, false}) {
                const Command command{on ? CommandKind::RelayOn : CommandKind::RelayOff, number};
                all[protocol::TwoDigitCommandText(relay, on)] = command;
                all[protocol::CommandText(relay, on)] = command;
            }
        }
        return all;
    }();
    return lines;
}

QString Shown(const std::string &line)
{
    return QString::fromLatin1(line.data(), qsizetype(line.size()));
}

// The rules, on the raw bytes: what the current line holds, and whether it must be dropped
// whatever it holds. A line ends at CR, at LF, or at CR LF once.
struct Expected {
    std::string line;
    bool spoiled = false;
    bool afterCr = false; // the last byte was a CR, and nothing may be missing after it
    std::uint32_t nowMs = 0xffffffffu - 3000;
    std::uint32_t lastByteMs = 0;
    std::uint64_t fed = 0;
    std::set<std::uint64_t> lossAfter; // counts of bytes fed after which bytes may be missing

    void dropIfStale()
    {
        if ((!line.empty() || spoiled) && std::uint32_t(nowMs - lastByteMs) > relayfw::LineGapMs) {
            line.clear();
            spoiled = false;
        }
    }
};

// Feeds one byte and checks the answer.
Command FeedChecked(relayfw::LineParser &parser, char byte, Expected &expected)
{
    const Command command = parser.Feed(byte, expected.nowMs);
    expected.dropIfStale();
    expected.lastByteMs = expected.nowMs;
    const bool lossAfter = expected.lossAfter.erase(++expected.fed) > 0;
    Require(command.kind == CommandKind::None || command.kind == CommandKind::RelayOn ||
                command.kind == CommandKind::RelayOff || command.kind == CommandKind::Status,
            "command of no known kind");
    const bool switches =
        command.kind == CommandKind::RelayOn || command.kind == CommandKind::RelayOff;
    Require(switches ? command.relay >= 1 && command.relay <= relayfw::RelayCount
                     : command.relay == 0,
            "relay number out of range", QString::number(command.relay));

    const bool lfOfCrLf = byte == '\n' && expected.afterCr;
    expected.afterCr = byte == '\r';
    if (lfOfCrLf) {
        Require(command.kind == CommandKind::None, "a command at the LF of a CR LF");
    } else if (byte != '\r' && byte != '\n') {
        Require(command.kind == CommandKind::None, "command before the end of a line");
        expected.line += byte;
    } else {
        const std::string &line = expected.line;
        const auto accepted = AcceptedLines().find(line);
        if (expected.spoiled) {
            Require(command.kind == CommandKind::None,
                    "a line accepted that bytes may be missing from", Shown(line));
        } else if (accepted == AcceptedLines().end()) {
            Require(command.kind == CommandKind::None, "a line accepted that is no command",
                    Shown(line));
        } else {
            Require(command.kind == accepted->second.kind &&
                        command.relay == accepted->second.relay,
                    "a command read wrong", Shown(line));
        }
        expected.line.clear();
        expected.spoiled = false;
    }
    if (lossAfter) {
        // Bytes may be missing between this CR and the next byte: an LF then is no CR's LF.
        expected.spoiled = true;
        expected.afterCr = false;
    }
    return command;
}

constexpr std::uint8_t Escape = 0x10;

void Control(relayfw::LineParser &parser, std::uint8_t control, Expected &expected)
{
    if (control < 0x40) {
        expected.nowMs += control;
    } else if (control < 0x80) {
        expected.nowMs += std::uint32_t(control - 0x40) * 100;
    } else if (control < 0xc0) {
        const auto waiting = static_cast<std::uint8_t>(control - 0x7f);
        parser.MarkLossAfter(waiting);
        expected.lossAfter.insert(expected.fed + waiting);
    } else {
        parser.DropStaleLine(expected.nowMs);
        expected.dropIfStale();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    relayfw::LineParser parser;
    Expected expected;
    for (std::size_t i = 0; i < size; ++i) {
        const bool escaped = data[i] == Escape && i + 1 < size;
        if (escaped && data[i + 1] != Escape) {
            Control(parser, data[++i], expected);
            continue;
        }
        if (escaped)
            ++i; // DLE DLE: one DLE byte
        FeedChecked(parser, static_cast<char>(data[i]), expected);
    }

    // Whatever came before, a line end ends it; once the marked losses are behind, one empty
    // line more, the next lines are read as sent, whichever their line end.
    for (std::uint8_t n = 0; n <= relayfw::LossWindow; ++n)
        FeedChecked(parser, '\n', expected);
    const struct {
        std::string line;
        Command command;
    } good[] = {
        {protocol::TwoDigitCommandText(protocol::RelayCount, false) + protocol::LineEnd,
         {CommandKind::RelayOff, relayfw::RelayCount}},
        {protocol::CommandText(7, true) + "\r" + protocol::LineEnd, {CommandKind::RelayOn, 7}},
        {std::string(protocol::StatusRequest) + "\r", {CommandKind::Status, 0}},
        {protocol::CommandText(3, false) + protocol::LineEnd, {CommandKind::RelayOff, 3}},
    };
    for (const auto &[text, command] : good) {
        Command got{};
        for (const char byte : text) {
            const Command fed = FeedChecked(parser, byte, expected);
            if (fed.kind != CommandKind::None)
                got = fed;
        }
        Require(got.kind == command.kind && got.relay == command.relay,
                "a good line after the input not read as sent", Shown(text));
    }
    return 0;
}
