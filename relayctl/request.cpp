// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/request.h"

#include "console/relays_report.h"
#include "link/command_line.h"
#include "link/digits.h"
#include "link/link_timing.h"
#include "link/pulse_length.h"
#include "relayctl/command_table.h"
#include "relayctl/help_text.h"
#include "relayctl/relay_words.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// QCommandLineParser reads "-1" as an option; a negative number is an argument here (a pulse
// length or a relay), so it is hidden from the parser and given back afterwards.
const QString NegativeMark = QStringLiteral("\x01");

QString Unmasked(const QString &text)
{
    return text.startsWith(NegativeMark) ? text.mid(NegativeMark.size()) : text;
}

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
    const std::optional<double> seconds =
        text.startsWith(u'-') ? std::nullopt : pulse::DecimalSeconds(text);
    if (!seconds || *seconds < 0 || *seconds > double(LongestPulseSeconds))
        return std::nullopt;
    return qint64(std::round(*seconds * 1000));
}

// Qt's complaint about the options, in relayctl's words.
QString OptionError(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // As typed: "-x", "--force".
        QString typed = QStringLiteral("--") + unknown.front();
        for (const QString &argument : arguments.mid(1)) {
            const QString name = argument.section(u'=', 0, 0);
            if (name.startsWith(u'-') &&
                QStringView(name).sliced(name.startsWith(QLatin1String("--")) ? 2 : 1) ==
                    unknown.front()) {
                typed = name;
                break;
            }
        }
        return QStringLiteral("there is no option %1%2.").arg(typed, HelpHint);
    }
    QString text = parser.errorText();
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text + HelpHint + u'.';
}
} // namespace

ParsedCommandLine ParseCommandLine(const QStringList &arguments, int helpWidth)
{
    QStringList masked;
    for (const QString &argument : arguments) {
        const bool negative = argument.size() > 1 && argument[0] == u'-' &&
                              (IsDigit(argument[1]) || argument[1] == u'.');
        masked << (negative ? NegativeMark + argument : argument);
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral(
            "The board's serial port: a device path (/dev/ttyACM0, /dev/serial/by-id/..., "
            "a COM4 link), or a port number n (COM<n> in the working folder, else "
            "/dev/ttyS<n-1>). Default: the setup file's port, else RELAYCTL_PORT, else "
            "%1, else the one Uno-like port that list shows.")
            .arg(DefaultDevice),
        QStringLiteral("DEVICE"));
    const QCommandLineOption baud(
        {QStringLiteral("b"), QStringLiteral("baud")},
        QStringLiteral("The line's baud rate, %1 to %2. Default: the setup file's, else "
                       "RELAYCTL_BAUD, else %3.")
            .arg(LowestBaudRate)
            .arg(HighestBaudRate)
            .arg(DefaultBaud),
        QStringLiteral("N"));
    const QCommandLineOption setup(
        {QStringLiteral("s"), QStringLiteral("setup")},
        QStringLiteral("Take the port, the baud rate and the channel names from this Quillet setup "
                       "file (QuilletSetup.dat); a port number in it selects COM<n> in the file's "
                       "folder. Default: RELAYCTL_SETUP."),
        QStringLiteral("FILE"));
    const QCommandLineOption json(
        {QStringLiteral("j"), QStringLiteral("json")},
        QStringLiteral("Print the relays the board reported as one line of JSON; a failure as "
                       "{\"error\":...,\"exit\":N,\"relays\":[...],\"status\":...} as well."));
    const QCommandLineOption wait(
        {QStringLiteral("w"), QStringLiteral("wait")},
        QStringLiteral("Wait up to SECONDS for a port that another program holds, instead of "
                       "ending with status 4."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption broker(
        QStringLiteral("broker"),
        QStringLiteral("Reach the board through the relay-mqtt that holds it, on this MQTT "
                       "broker (mqtt://HOST[:PORT], mqtts://HOST[:PORT]); the credentials from "
                       "RELAY_MQTT_USERNAME and RELAY_MQTT_PASSWORD."),
        QStringLiteral("URL"));
    const QCommandLineOption id(
        QStringLiteral("id"),
        QStringLiteral("With --broker: the bridge's id for the board, as relay-mqtt printed it. "
                       "Default: the one relay-mqtt takes for --port."),
        QStringLiteral("ID"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and end."));
    const QList<const QCommandLineOption *> options{&port,   &baud, &setup, &json,   &wait,
                                                    &broker, &id,   &help,  &version};
    for (const QCommandLineOption *option : options)
        parser.addOption(*option);

    ParsedCommandLine parsed;
    if (!parser.parse(masked)) {
        parsed.json =
            masked.contains(QStringLiteral("--json")) || masked.contains(QStringLiteral("-j"));
        parsed.usage = UsageError(OptionError(parser, masked));
        return parsed;
    }
    parsed.json = parser.isSet(json);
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
                                      [&](const CommandSpec &c) { return name == c.name; });
    if (command == std::end(Commands)) {
        parsed.usage = UsageError(QStringLiteral("there is no command \"%1\": give %2%3.")
                                      .arg(name, CommandNames(), HelpHint));
        return parsed;
    }
    if (!TakesCount(command->takes, words.size())) {
        parsed.usage = UsageError(
            QStringLiteral("%1 takes: relayctl %2%3.").arg(name, Form(*command), HelpHint));
        return parsed;
    }

    Request request;
    request.command = command->command;
    request.json = parsed.json;
    if (request.command == Command::List) {
        parsed.request = request;
        return parsed;
    }

    BoardOptions given;
    for (const auto &[option, value] :
         {std::pair{&port, &given.port}, std::pair{&baud, &given.baud},
          std::pair{&setup, &given.setup}}) {
        if (parser.isSet(*option))
            *value = Unmasked(parser.value(*option));
    }
    const bool throughBroker = parser.isSet(broker);
    // Through a broker the bridge holds the port: only a --port given names its id.
    const PortUse use = throughBroker                       ? PortUse::NameOnly
                        : request.command == Command::Names ? PortUse::None
                                                            : PortUse::Open;
    BoardChoiceResult chosen = ChooseBoard(given, use, QStringLiteral("relayctl"));
    if (chosen.setupFailure) {
        parsed.usage = *chosen.setupFailure;
        return parsed;
    }
    static_cast<BoardChoice &>(request) = chosen.board;

    std::optional<Failure> failure = chosen.portFailure;
    request.broker = Unmasked(parser.value(broker));
    request.bridgeId = Unmasked(parser.value(id));
    if (!failure && parser.isSet(id) && !throughBroker)
        failure =
            UsageError(QStringLiteral("--id names a board through --broker%1.").arg(HelpHint));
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
        if (one && relays->size() != 1) {
            parsed.usage = UsageError(QStringLiteral("%1 takes one relay, and %2 names %3 "
                                                     "relays: relayctl %4%5.")
                                          .arg(name, words[i])
                                          .arg(relays->size())
                                          .arg(Form(*command), HelpHint));
            return parsed;
        }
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
    parsed.request = request;
    return parsed;
}

QList<int> ShownRelays(const Request &request)
{
    const bool asked = request.command == Command::Status || request.command == Command::IsOn;
    return asked && !request.relays.isEmpty() ? request.relays : AllRelays();
}
