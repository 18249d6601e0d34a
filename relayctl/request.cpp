// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/request.h"

#include "console/relays_report.h"
#include "link/command_line.h"
#include "link/link_timing.h"
#include "link/pulse_length.h"
#include "relayctl/command_table.h"
#include "relayctl/help_text.h"
#include "relayctl/options.h"
#include "relayctl/relay_words.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cmath>

namespace {

// SECONDS: 0.001 to a day, to the millisecond.
std::optional<int> PulseMsFrom(const QString &text, Failure &failure)
{
    if (const std::optional<int> ms = pulse::MsFromSeconds(text))
        return ms;
    failure = UsageError(
        QStringLiteral("the pulse length \"%1\" is not a number of seconds from 0.001 to %2%3.")
            .arg(text)
            .arg(LongestPulseSeconds)
            .arg(HelpHint));
    return std::nullopt;
}

// --wait's SECONDS: 0 to a day.
std::optional<qint64> WaitMsFrom(const QString &text)
{
    // The minus is refused as text because -0 would pass the comparison with 0 below.
    const std::optional<double> seconds =
        text.startsWith(u'-') ? std::nullopt : pulse::DecimalSeconds(text);
    if (!seconds || *seconds < 0 || *seconds > double(LongestPulseSeconds))
        return std::nullopt;
    // Rounded, not cut off: 0.0006 gives 1 ms and 0.0004 gives 0, which means no wait.
    return qint64(std::round(*seconds * 1000));
}

} // namespace

// Works from the outside in: options, command word, board, then the relay words, which need the
// board's channel names. Each return fills one of request, output and usage, with json set beside
// it where --json was read.
ParsedCommandLine ParseCommandLine(const QStringList &arguments, int helpWidth)
{
    // The parser sees only the masked words, so whatever is read back from it goes through
    // Unmasked before it is used or quoted in a message.
    const QStringList masked = MaskedNegatives(arguments);

    QCommandLineParser parser;
    // Makes -json mean --json; by default Qt would read it as the short options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const Options all;
    // Bound by position: the names must stay in the order of the members of Options.
    const auto &[port, baud, setup, json, wait, broker, id, help, version] = all;
    const QList<const QCommandLineOption *> options = all.list();
    for (const QCommandLineOption *option : options)
        parser.addOption(*option);

    ParsedCommandLine parsed;
    // parse() reports an error to the caller, where process() would print it and end the program
    // itself, leaving no way to give it as JSON.
    if (!parser.parse(masked)) {
        // After a failed parse the flag is looked for as a word of its own, in either form, so a
        // mistake in another option is still reported as JSON.
        parsed.json =
            masked.contains(QStringLiteral("--json")) || masked.contains(QStringLiteral("-j"));
        parsed.usage = UsageError(OptionError(parser, masked));
        return parsed;
    }
    parsed.json = parser.isSet(json);
    // Help and version come before any check of the command, so they work with no command or a
    // wrong one.
    if (parser.isSet(help)) {
        parsed.output = HelpText(options, helpWidth);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.output = VersionText();
        return parsed;
    }

    QStringList words;
    for (const QString &word : parser.positionalArguments())
        words << Unmasked(word);
    if (words.isEmpty()) {
        parsed.usage =
            UsageError(QStringLiteral("say what to do: %1%2.").arg(CommandNames(), HelpHint));
        return parsed;
    }
    const QString name = words.takeFirst();
    const auto command = std::find_if(std::begin(Commands), std::end(Commands),
                                      [&](const CommandEntry &c) { return name == c.name; });
    if (command == std::end(Commands)) {
        parsed.usage = UsageError(QStringLiteral("there is no command \"%1\": give %2%3.")
                                      .arg(name, CommandNames(), HelpHint));
        return parsed;
    }
    // The reads of words[i] and words[1] further down rest on this count.
    if (!TakesCount(command->takes, words.size())) {
        parsed.usage = UsageError(
            QStringLiteral("%1 takes: relayctl %2%3.").arg(name, Form(*command), HelpHint));
        return parsed;
    }

    Request request;
    request.command = command->command;
    request.json = parsed.json;
    // Listing ports needs no board, so it returns before the setup file is read; a broken file
    // cannot stop it.
    if (request.command == Command::List) {
        parsed.request = request;
        return parsed;
    }

    const BoardOptions given = GivenBoardOptions(parser, port, baud, setup, Unmasked);
    const bool throughBroker = parser.isSet(broker);
    // Through a broker the bridge holds the port: only a --port given names its id.
    const PortUse use = throughBroker                       ? PortUse::NameOnly
                        : request.command == Command::Names ? PortUse::None
                                                            : PortUse::Open;
    BoardChoiceResult chosen = ChooseBoard(given, use, QStringLiteral("relayctl"));
    // A setup failure ends the parse here, while failures of the port and the rate are kept and
    // take their turn among the option checks below.
    if (chosen.setupFailure) {
        parsed.usage = *chosen.setupFailure;
        return parsed;
    }
    // Assigns the BoardChoice part alone; the command and json set above stay.
    static_cast<BoardChoice &>(request) = chosen.board;

    // The first failure wins: each check below runs only while this is empty. The order is port,
    // --id, --broker, reset, rate, --wait, so a bad port hides a bad wait.
    std::optional<Failure> failure = chosen.portFailure;
    request.broker = Unmasked(parser.value(broker));
    request.bridgeId = Unmasked(parser.value(id));
    if (!failure && parser.isSet(id) && !throughBroker)
        failure =
            UsageError(QStringLiteral("--id names a board through --broker%1.").arg(HelpHint));
    // isSet sees the command line alone, so a port from RELAYCTL_PORT does not count here, and an
    // empty --id counts as none.
    if (!failure && throughBroker && request.bridgeId.isEmpty() && !parser.isSet(port))
        failure = UsageError(QStringLiteral("--broker needs the board's --id (relay-mqtt prints it "
                                            "when it starts) or its --port%1.")
                                 .arg(HelpHint));
    if (!failure && throughBroker && request.command == Command::Reset)
        failure = UsageError(QStringLiteral("reset is not offered through the broker: the bridge "
                                            "holds the port%1.")
                                 .arg(HelpHint));
    if (!failure)
        failure = chosen.baudFailure;
    if (!failure && parser.isSet(wait)) {
        const QString value = Unmasked(parser.value(wait));
        if (const std::optional<qint64> ms = WaitMsFrom(value))
            request.waitMs = *ms;
        else
            failure = UsageError(QStringLiteral("the wait \"%1\" is not a number of seconds from "
                                                "0 to %2%3.")
                                     .arg(value)
                                     .arg(LongestPulseSeconds)
                                     .arg(HelpHint));
    }
    if (failure) {
        parsed.usage = *failure;
        return parsed;
    }

    // With RelayAndSeconds the last word is the length: of "3 0.5" only the 3 is read as a relay.
    // A command given no words skips the loop and keeps relays empty.
    const qsizetype relayWords = command->takes == Takes::RelayAndSeconds ? 1 : words.size();
    for (qsizetype i = 0; i < relayWords; ++i) {
        Failure wrong;
        const std::optional<QList<int>> relays = RelaysFrom(words[i], request, wrong);
        if (!relays) {
            parsed.usage = wrong;
            return parsed;
        }
        const bool one =
            command->takes == Takes::OneRelay || command->takes == Takes::RelayAndSeconds;
        // Counts relays, not words: 2-5 is refused here, while 3-3 names one relay and passes.
        if (one && relays->size() != 1) {
            parsed.usage = UsageError(QStringLiteral("%1 takes one relay, and %2 names %3 "
                                                     "relays: relayctl %4%5.")
                                          .arg(name, words[i])
                                          .arg(relays->size())
                                          .arg(Form(*command), HelpHint));
            return parsed;
        }
        // Keeps the order of first mention: 2-4 3 1 becomes 2, 3, 4, 1. A toggle relies on this,
        // as each entry is flipped.
        for (const int relay : *relays) {
            if (!request.relays.contains(relay))
                request.relays << relay;
        }
    }
    if (request.command == Command::Pulse) {
        Failure wrong;
        const std::optional<int> ms = PulseMsFrom(words[1], wrong);
        if (!ms) {
            parsed.usage = wrong;
            return parsed;
        }
        request.pulseMs = *ms;
    }
    // Set only once every word has been read, since RunRelayctl takes a filled request as leave to
    // go ahead.
    parsed.request = request;
    return parsed;
}

// After a switch the report covers the whole board, not just the relays named; status without
// relays does too.
QList<int> ShownRelays(const Request &request)
{
    const bool asked = request.command == Command::Status || request.command == Command::IsOn;
    return asked && !request.relays.isEmpty() ? request.relays : AllRelays();
}
