// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the board firmware's line parser, as if they came off the line,
// and checks each command against the accepted lines worked out here on the raw bytes.

#include "fuzz_check.h"
#include "line_parser.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>

namespace {

using relayfw::Command;
using relayfw::CommandKind;

// Every line the board accepts, with its command.
const std::map<std::string, Command> &AcceptedLines()
{
    static const std::map<std::string, Command> lines = [] {
        std::map<std::string, Command> all;
        all["STATUS"] = Command{CommandKind::Status, 0};
        for (int relay = 1; relay <= relayfw::RelayCount; ++relay) {
            const std::string plain = std::to_string(relay);
            const std::string two = relay < 10 ? "0" + plain : plain;
            const auto number = static_cast<std::uint8_t>(relay);
            all["RELAY " + two + " ON"] = Command{CommandKind::RelayOn, number};
            all["RELAY " + two + " OFF"] = Command{CommandKind::RelayOff, number};
            all["RELAY" + plain + "ON"] = Command{CommandKind::RelayOn, number};
            all["RELAY" + plain + "OFF"] = Command{CommandKind::RelayOff, number};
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
    for (const char *good : {"RELAY 10 OFF\n", "RELAY7ON\r\n", "STATUS\n"}) {
        for (const char *p = good; *p; ++p)
            FeedChecked(parser, *p, line);
    }
    return 0;
}
