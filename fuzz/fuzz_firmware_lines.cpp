// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the board firmware's line parser, as if they came off the line,
// and checks each command against the accepted lines worked out here on the raw bytes.

#include "firmware/relay_controller/line_parser.h"
#include "fuzz/fuzz_check.h"
#include "link/protocol.h"

#include <QString>

#include <cstdint>
#include <map>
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

// Feeds one byte and checks the answer; `line` holds the bytes of the current line, CRs left out.
void FeedChecked(relayfw::LineParser &parser, char byte, std::string &line)
{
    const Command command = parser.Feed(byte);
    Require(command.kind == CommandKind::None || command.kind == CommandKind::RelayOn ||
                command.kind == CommandKind::RelayOff || command.kind == CommandKind::Status,
            "command of no known kind");
    const bool switches =
        command.kind == CommandKind::RelayOn || command.kind == CommandKind::RelayOff;
    Require(switches ? command.relay >= 1 && command.relay <= relayfw::RelayCount
                     : command.relay == 0,
            "relay number out of range", QString::number(command.relay));

    if (byte != '\n') {
        Require(command.kind == CommandKind::None, "command before the end of a line");
        if (byte != '\r')
            line += byte;
        return;
    }
    const auto accepted = AcceptedLines().find(line);
    if (accepted == AcceptedLines().end()) {
        Require(command.kind == CommandKind::None, "a line accepted that is no command",
                Shown(line));
    } else {
        Require(command.kind == accepted->second.kind && command.relay == accepted->second.relay,
                "a command read wrong", Shown(line));
    }
    line.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    relayfw::LineParser parser;
    std::string line;
    for (std::size_t i = 0; i < size; ++i)
        FeedChecked(parser, static_cast<char>(data[i]), line);

    // Whatever came before, an LF ends it and the next lines are read as sent.
    FeedChecked(parser, '\n', line);
    for (const std::string &good :
         {protocol::TwoDigitCommandText(protocol::RelayCount, false) + protocol::LineEnd,
          protocol::CommandText(7, true) + "\r" + protocol::LineEnd,
          std::string(protocol::StatusRequest) + protocol::LineEnd}) {
        for (const char byte : good)
            FeedChecked(parser, byte, line);
    }
    return 0;
}
