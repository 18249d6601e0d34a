// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/request.h"

#include "console/digits.h"
#include "console/relays_report.h"
#include "link/command_line.h"
#include "link/link_timing.h"
#include "link/pulse_length.h"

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

const QString HelpHint = HelpHintFor(QStringLiteral("relayctl"));

// An optional minus, then digits.
bool IsWholeNumber(QStringView text)
{
    if (text.startsWith(u'-'))
        text = text.sliced(1);
    return IsDigits(text, text.size());
}

// An optional sign, then digits with at most one decimal point among them: "3", "-0.5",
// "2.", ".25".
bool IsDecimal(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.sliced(1);
    return std::any_of(text.begin(), text.end(), IsDigit) && text.count(u'.') <= 1 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return IsDigit(c) || c == u'.'; });
}

Failure UsageError(const QString &text)
{
    return {ExitStatus::Usage, text};
}

// What a command takes after its name.
enum class Takes { Nothing, Relays, RelaysOrNone, OneRelay, RelayAndSeconds };

// The commands, in the order --help lists them: the parser, --help, the usage line and the
// argument forms all come from here.
struct CommandSpec {
    const char *name;
    const char *summary; // LONGEST: the longest pulse in seconds
    Command command;
    Takes takes;
};
constexpr CommandSpec Commands[] = {
    {"status", "the relays as the board reports them, relay 1 first; only RELAY... when given",
     Command::Status, Takes::RelaysOrNone},
    {"is-on", "print nothing; exit 0 when the board reports the relay on, 1 when off",
     Command::IsOn, Takes::OneRelay},
    {"on", "switch relays on", Command::On, Takes::Relays},
    {"off", "switch relays off", Command::Off, Takes::Relays},
    {"toggle", "switch each relay to the other state", Command::Toggle, Takes::Relays},
    {"all-off", "switch every relay off", Command::AllOff, Takes::Nothing},
    {"pulse", "on, wait, off (0.001 to LONGEST s; a signal ends it early, with the relay off)",
     Command::Pulse, Takes::RelayAndSeconds},
    {"reset", "restart the board (every relay goes off)", Command::Reset, Takes::Nothing},
    {"list", "the USB serial ports that may be boards, Uno-like ones marked; none is opened",
     Command::List, Takes::Nothing},
    {"names", "the setup file's channel names as relayctl reads them: the relay, a tab, the name",
     Command::Names, Takes::Nothing},
};

QString ArgumentsText(Takes takes)
{
    switch (takes) {
    case Takes::Nothing:
        break;
    case Takes::Relays:
        return QStringLiteral("RELAY...");
    case Takes::RelaysOrNone:
        return QStringLiteral("[RELAY...]");
    case Takes::OneRelay:
        return QStringLiteral("RELAY");
    case Takes::RelayAndSeconds:
        return QStringLiteral("RELAY SECONDS");
    }
    return {};
}

// "pulse RELAY SECONDS"
QString Form(const CommandSpec &spec)
{
    const QString arguments = ArgumentsText(spec.takes);
    return QLatin1String(spec.name) + (arguments.isEmpty() ? QString() : u' ' + arguments);
}

bool TakesCount(Takes takes, qsizetype count)
{
    switch (takes) {
    case Takes::Nothing:
        return count == 0;
    case Takes::Relays:
        return count >= 1;
    case Takes::RelaysOrNone:
        return true;
    case Takes::OneRelay:
        return count == 1;
    case Takes::RelayAndSeconds:
        return count == 2;
    }
    return false;
}

// "status, is-on, on, ... or names"
QString CommandNames()
{
    QStringList names;
    for (const CommandSpec &spec : Commands)
        names << QLatin1String(spec.name);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// text's words in lines of at most width columns (a longer word stands alone), every line but
// the first indented by indent; the first starts at column first.
QString Wrapped(const QString &text, int width, int indent, int first)
{
    QString out;
    int column = first;
    bool lineEmpty = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!lineEmpty && column + 1 + word.size() > width) {
            out += u'\n' + QString(indent, u' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += u' ';
            ++column;
        }
        out += word;
        column += int(word.size());
        lineEmpty = false;
    }
    return out + u'\n';
}

// A paragraph of its own, from the first column.
QString Paragraph(const QString &text, int width)
{
    return Wrapped(text, width, 0, 0);
}

// "  label    description", the description wrapped at column.
QString Entry(const QString &label, const QString &description, int column, int width)
{
    QString line = QStringLiteral("  ") + label;
    if (line.size() + 2 > column)
        return line + u'\n' + QString(column, u' ') + Wrapped(description, width, column, column);
    line += QString(column - line.size(), u' ');
    return line + Wrapped(description, width, column, column);
}

QString HelpText(const QList<const QCommandLineOption *> &options, int width)
{
    constexpr int Column = 24;
    QString text = QStringLiteral("Usage: %1 [options] COMMAND [ARG...]\n\n")
                       .arg(QCoreApplication::applicationName());
    text +=
        Paragraph(QStringLiteral("Switches the relays of a relay controller (an Arduino Uno with "
                                 "up to %1 relays) on its serial port, and checks every switch "
                                 "by asking the board for its relays afterwards.")
                      .arg(protocol::RelayCount),
                  width);
    text += QStringLiteral("\nCommands:\n");
    for (const CommandSpec &spec : Commands) {
        text += Entry(Form(spec),
                      QString::fromLatin1(spec.summary)
                          .replace(QLatin1String("LONGEST"), QString::number(LongestPulseSeconds)),
                      Column, width);
    }
    text += Paragraph(QStringLiteral("RELAY is 1 to %1, a range such as 2-5, all, or a channel "
                                     "name from the setup file (a number, a range and all are "
                                     "read as such before any name).")
                          .arg(protocol::RelayCount),
                      width);
    text += QStringLiteral("\nOptions:\n");
    for (const QCommandLineOption *option : options) {
        QStringList names;
        for (const QString &name : option->names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString label = names.join(QStringLiteral(", "));
        if (!option->valueName().isEmpty())
            label += u' ' + option->valueName();
        text += Entry(label, option->description(), Column, width);
    }
    text += u'\n';
    text += Paragraph(QStringLiteral("Options stand before or after the command; an option wins "
                                     "over the environment's RELAYCTL_PORT, RELAYCTL_BAUD and "
                                     "RELAYCTL_SETUP, and those over the defaults."),
                      width);
    text += u'\n';
    text += Paragraph(QStringLiteral("The port is left so that the next open does not restart the "
                                     "board: relays keep their state from one call to the next."),
                      width);
    text += QStringLiteral("\nExit status:\n");
    const std::pair<const char *, const char *> statuses[] = {
        {"0", "done and confirmed by the board (is-on: the relay is on)"},
        {"1", "the board did not do what was asked (is-on: the relay is off)"},
        {"2", "usage error, nothing touched"},
        {"3", "port not found or not usable"},
        {"4", "port in use by another program"},
        {"5", "board not responding"},
        {"6", "--broker: the broker or the board's relay-mqtt not reached"},
        {"128+N", "signal N ended a pulse, the relay switched off and checked"},
    };
    for (const auto &[code, meaning] : statuses) {
        text += Entry(QLatin1String(code), QLatin1String(meaning), 10, width);
    }
    return text;
}
// RELAY: a number from 1 to RelayCount, or a channel name from the setup file.
std::optional<int> RelayFrom(const QString &text, const Request &request, Failure &failure)
{
    if (IsWholeNumber(text)) {
        bool ok = false;
        const int relay = text.toInt(&ok);
        if (ok && relay >= 1 && relay <= protocol::RelayCount)
            return relay;
        failure = UsageError(QStringLiteral("there is no relay %1: give 1 to %2%3.")
                                 .arg(text)
                                 .arg(protocol::RelayCount)
                                 .arg(HelpHint));
        return std::nullopt;
    }
    // The name as the setup file has it, then in any letter case.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<int> matches;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
            const QString name = request.relayName(relay).trimmed();
            if (!name.isEmpty() && name.compare(text.trimmed(), sensitivity) == 0)
                matches << relay;
        }
        if (matches.size() == 1)
            return matches.front();
        if (matches.size() > 1) {
            QStringList numbers;
            for (const int relay : matches)
                numbers << QString::number(relay);
            failure = UsageError(
                QStringLiteral("the channel name \"%1\" fits relays %2: give the relay's number.")
                    .arg(text, numbers.join(QStringLiteral(", "))));
            return std::nullopt;
        }
    }
    const bool named = std::any_of(request.names.begin(), request.names.end(),
                                   [](const QString &name) { return !name.trimmed().isEmpty(); });
    failure = UsageError(
        named ? QStringLiteral("no relay is named \"%1\" in the setup file: give 1 to %2 or a "
                               "channel name%3.")
                    .arg(text)
                    .arg(protocol::RelayCount)
                    .arg(HelpHint)
              : QStringLiteral("there is no relay \"%1\": give 1 to %2, or a channel name with "
                               "--setup FILE%3.")
                    .arg(text)
                    .arg(protocol::RelayCount)
                    .arg(HelpHint));
    return std::nullopt;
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

// RELAY...'s word: all, a range such as 2-5, or one relay (RelayFrom).
std::optional<QList<int>> RelaysFrom(const QString &text, const Request &request, Failure &failure)
{
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        QList<int> all;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            all << relay;
        return all;
    }
    const qsizetype dash = text.indexOf(u'-', 1);
    if (dash > 0 && IsDigits(QStringView(text).left(dash), 9) &&
        IsDigits(QStringView(text).sliced(dash + 1), 9)) {
        const std::optional<int> from = RelayFrom(text.left(dash), request, failure);
        const std::optional<int> to =
            from ? RelayFrom(text.mid(dash + 1), request, failure) : std::nullopt;
        if (!to)
            return std::nullopt;
        if (*from > *to) {
            failure = UsageError(QStringLiteral("the range %1 runs backwards: give %2-%3%4.")
                                     .arg(text)
                                     .arg(*to)
                                     .arg(*from)
                                     .arg(HelpHint));
            return std::nullopt;
        }
        QList<int> range;
        for (int relay = *from; relay <= *to; ++relay)
            range << relay;
        return range;
    }
    if (const std::optional<int> relay = RelayFrom(text, request, failure))
        return QList<int>{*relay};
    return std::nullopt;
}

// --wait's SECONDS: 0 to a day.
std::optional<qint64> WaitMsFrom(const QString &text)
{
    bool ok = IsDecimal(text) && !text.startsWith(u'-');
    const double seconds = ok ? text.toDouble(&ok) : 0;
    if (!ok || seconds < 0 || seconds > double(LongestPulseSeconds))
        return std::nullopt;
    return qint64(std::round(seconds * 1000));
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
