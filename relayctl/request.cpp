// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/request.h"

#include "link/link_timing.h"
#include "link/serial_port.h"
#include "link/setup_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// QCommandLineParser reads "-1" as an option; a negative number is an argument here (a pulse
// length or a relay), so it is hidden from the parser and given back afterwards.
const QString NegativeMark = QStringLiteral("\x01");

// Takes off the mark that ParseCommandLine puts before words such as -1. Option values need this
// as well as positional words, because the masking happens before the parser has told them apart.
QString Unmasked(const QString &text)
{
    return text.startsWith(NegativeMark) ? text.mid(NegativeMark.size()) : text;
}

// Starts with a space and has no full stop, so messages place it just before their own closing
// stop.
const QString HelpHint = QStringLiteral(" (relayctl --help)");

// The numbers are checked character by character: a pattern would be compiled (and
// JIT-compiled) on every start, a tenth of a millisecond of each call.
bool IsDigit(QChar c)
{
    // Compares with ASCII only; QChar::isDigit would also accept digits of other scripts.
    return c >= u'0' && c <= u'9';
}

// 1 to most ASCII digits, nothing else.
bool IsDigits(QStringView text, qsizetype most)
{
    // The length limit keeps later conversions in range: 5 digits give at most 99999, 8 digits at
    // most 99999999.
    return !text.isEmpty() && text.size() <= most && std::all_of(text.begin(), text.end(), IsDigit);
}

// An optional minus, then digits.
bool IsWholeNumber(QStringView text)
{
    // A lone "-" leaves an empty view here, which IsDigits refuses.
    if (text.startsWith(u'-'))
        text = text.sliced(1);
    // Passing the text's own size sets no length limit, so a number too large for int still counts
    // as whole and the caller has to check its conversion.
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

// One row of the command table: the word typed, the command it selects and how many arguments may
// follow it.
struct CommandName {
    const char *name;
    Command command;
    int least; // arguments
    int most;  // -1: any number
};
// ParseCommandLine checks the word count against this table before it reads any argument, so the
// exact 2 of pulse is what makes its second word present later on. A new command also needs an
// entry in the forms list there.
constexpr CommandName Commands[] = {
    {"status", Command::Status, 0, 0}, {"on", Command::On, 1, -1},
    {"off", Command::Off, 1, -1},      {"all-off", Command::AllOff, 0, 0},
    {"pulse", Command::Pulse, 2, 2},   {"reset", Command::Reset, 0, 0},
};

// Builds the help text. Each arg() call fills every place that carries the lowest remaining
// number, so the relay count goes into all the %1 places at once and the pulse limit into %2.
QString Description()
{
    return QStringLiteral(
               "Switches the relays of a relay controller (an Arduino Uno with up to %1 relays) "
               "on its serial port, and checks every switch by asking the board for its relays "
               "afterwards.\n"
               "\n"
               "Commands:\n"
               "  status               the %1 relays as the board reports them, relay 1 first\n"
               "  on RELAY...          switch relays on\n"
               "  off RELAY...         switch relays off\n"
               "  all-off              switch every relay off\n"
               "  pulse RELAY SECONDS  on, wait, off (0.001 to %2 s; a signal ends it early,\n"
               "                       with the relay off)\n"
               "  reset                restart the board (every relay goes off)\n"
               "RELAY is 1 to %1, or a channel name from the setup file.\n"
               "\n"
               "The port is left so that the next open does not restart the board: relays keep "
               "their state from one call to the next.\n"
               "\n"
               "Exit status: 0 done and confirmed by the board; 1 the board did not do what was "
               "asked; 2 usage error, nothing touched; 3 port not found or not usable; 4 port in "
               "use by another program; 5 board not responding; 128+N signal N ended a pulse, "
               "the relay switched off.")
        .arg(protocol::RelayCount)
        .arg(LongestPulseSeconds);
}

// A --port value: a port number selects COM<n> of the working folder, else the platform's
// device; anything else is a path.
QString DeviceFor(const QString &value, const QString &folder)
{
    // "4" selects port 4, while "0" and "40000" fail the range test below and are returned as
    // paths. The upper bound also keeps the narrowing to int16_t exact.
    if (IsDigits(value, 5)) {
        const int n = value.toInt();
        if (n >= 1 && n <= INT16_MAX)
            return DevicePathForPort(std::int16_t(n), folder);
    }
    return value;
}

std::optional<qint32> BaudFrom(const QString &text)
{
    // Checked before the conversion, so signs, spaces and overlong input never reach toLong, and
    // eight digits fit a long on every platform.
    if (!IsDigits(text, 8))
        return std::nullopt;
    const long baud = text.toLong();
    if (baud < LowestBaudRate || baud > HighestBaudRate)
        return std::nullopt;
    return qint32(baud);
}

// RELAY: a number from 1 to RelayCount, or a channel name from the setup file.
std::optional<int> RelayFrom(const QString &text, const Request &request, Failure &failure)
{
    // Numbers come before names, so a whole number is never looked up as a channel name: a channel
    // called "3" on relay 5 is not reachable by that name, as "3" means relay 3.
    if (IsWholeNumber(text)) {
        bool ok = false;
        // ok turns false for a number beyond int, such as 99999999999, which then gets the same
        // message as a relay out of range.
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
        // Starts empty for each pass. With channels "Pump" and "pump", the word "pump" matches one
        // relay in the exact pass and is taken; "PUMP" matches none there, then both in the second
        // pass, and is refused with their numbers.
        QList<int> matches;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
            const QString name = request.relayName(relay).trimmed();
            // Blank names are skipped so that a blank word cannot select an unnamed relay. Both
            // sides are trimmed, so surrounding spaces do not matter.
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
    // Picks the message: with no channel names known, which is the case without --setup, the hint
    // points to that option instead of calling the name wrong.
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

// SECONDS: more than 0, at most a day, to the millisecond.
std::optional<int> PulseMsFrom(const QString &text, Failure &failure)
{
    // The format is checked first and the conversion can still clear ok, for instance when a very
    // long row of digits overflows a double.
    bool ok = IsDecimal(text);
    const double seconds = ok ? text.toDouble(&ok) : 0;
    // The range is tested on the rounded value: "0.0004" becomes 0 ms and is refused, "0.0006"
    // becomes 1 ms and is accepted. The upper limit also keeps the cast to int in range.
    const double ms = std::round(seconds * 1000);
    if (ok && std::isfinite(ms) && ms >= 1 && ms <= LongestPulseSeconds * 1000.0)
        return int(ms);
    failure = UsageError(
        QStringLiteral("the pulse length \"%1\" is not a number of seconds from 0.001 to %2%3.")
            .arg(text)
            .arg(LongestPulseSeconds)
            .arg(HelpHint));
    return std::nullopt;
}

} // namespace

// Returns with one of three fields filled: output for help or version, usage for an error, or
// request for a command to run. The stages depend on their order: defaults, then the setup file,
// then --port and --baud, so that the more specific source wins, and relay words last, because
// their names come from the setup file.
ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    QStringList masked;
    for (const QString &argument : arguments) {
        // Masks a minus followed by a digit or a point, such as -1 or -.5; "-h" and a lone "-"
        // reach the parser as they are.
        const bool negative = argument.size() > 1 && argument[0] == u'-' &&
                              (IsDigit(argument[1]) || argument[1] == u'.');
        masked << (negative ? NegativeMark + argument : argument);
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(Description());
    // Makes -port mean the same as --port instead of a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and end."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral(
            "The board's serial port: a device path (/dev/ttyACM0, /dev/serial/by-id/..., "
            "a COM4 link), or a port number n (COM<n> in the working folder, else "
            "/dev/ttyS<n-1>). Default: the setup file's port, else %1.")
            .arg(DefaultDevice),
        QStringLiteral("DEVICE"));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral("The line's baud rate, %1 to %2. Default: the setup file's, else %3.")
            .arg(LowestBaudRate)
            .arg(HighestBaudRate)
            .arg(DefaultBaud),
        QStringLiteral("N"));
    const QCommandLineOption setup(
        QStringLiteral("setup"),
        QStringLiteral("Take the port, the baud rate and the channel names from this Quillet setup "
                       "file (QuilletSetup.dat); a port number in it selects COM<n> in the file's "
                       "folder."),
        QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print the relays the board reported as JSON."));
    parser.addOptions({help, version, port, baud, setup, json});
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
                                 QStringLiteral("status, on, off, all-off, pulse or reset."));
    parser.addPositionalArgument(QStringLiteral("ARG"),
                                 QStringLiteral("RELAY... or RELAY SECONDS."),
                                 QStringLiteral("[ARG...]"));

    ParsedCommandLine parsed;
    // parse() only reports an error, whereas process() would print it and end the program itself,
    // past the exit statuses used here.
    if (!parser.parse(masked)) {
        // Qt's closing full stop is removed so that the hint can stand inside the sentence.
        QString text = parser.errorText();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        parsed.usage = UsageError(text + HelpHint + QLatin1Char('.'));
        return parsed;
    }
    // Help and version are answered before the command is looked at, so they work without one and
    // even beside a wrong one.
    if (parser.isSet(help)) {
        // Qt names the program as it was started, path and all.
        parsed.output = parser.helpText();
        // The program's name lies between the first two spaces: "Usage: ./relayctl [options]"
        // becomes "Usage: relayctl [options]". When either space is missing the text stays as Qt
        // made it.
        const qsizetype name = parsed.output.indexOf(QLatin1Char(' '));
        const qsizetype after = parsed.output.indexOf(QLatin1Char(' '), name + 1);
        if (name > 0 && after > name)
            parsed.output.replace(name + 1, after - name - 1, QCoreApplication::applicationName());
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.output = QCoreApplication::applicationName() + QLatin1Char(' ') +
                        QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return parsed;
    }

    QStringList words;
    for (const QString &word : parser.positionalArguments())
        words << Unmasked(word);
    if (words.isEmpty()) {
        parsed.usage = UsageError(QStringLiteral("say what to do: status, on, off, all-off, pulse "
                                                 "or reset%1.")
                                      .arg(HelpHint));
        return parsed;
    }
    const QString name = words.takeFirst();
    // The match is exact and case-sensitive: "ON" is no command.
    const auto command = std::find_if(std::begin(Commands), std::end(Commands),
                                      [&](const CommandName &c) { return name == c.name; });
    if (command == std::end(Commands)) {
        parsed.usage = UsageError(QStringLiteral("there is no command \"%1\": give status, on, "
                                                 "off, all-off, pulse or reset%2.")
                                      .arg(name, HelpHint));
        return parsed;
    }
    if (words.size() < command->least || (command->most >= 0 && words.size() > command->most)) {
        // Indexed by the numeric value of Command, so the entries must stay in the order of that
        // enum.
        static const char *const forms[] = {"status",  "on RELAY...",         "off RELAY...",
                                            "all-off", "pulse RELAY SECONDS", "reset"};
        parsed.usage =
            UsageError(QStringLiteral("%1 takes: relayctl %2%3.")
                           .arg(name, QLatin1String(forms[int(command->command)]), HelpHint));
        return parsed;
    }

    Request request;
    request.command = command->command;
    request.json = parser.isSet(json);
    request.device = DefaultDevice;
    request.baud = DefaultBaud;
    // Read only when asked for; otherwise the defaults stand and no channel has a name.
    if (parser.isSet(setup)) {
        const QString file = Unmasked(parser.value(setup));
        const SetupResult read = ReadSetupFile(SetupVariant::Quillet, file);
        if (!read.ok()) {
            QString text = read.failure.text;
            if (!read.failure.secondary.isEmpty())
                text += QLatin1Char(' ') + read.failure.secondary;
            parsed.usage =
                UsageError(QStringLiteral("the setup file %1 cannot be used: %2").arg(file, text));
            return parsed;
        }
        // Port, baud rate and names are taken together from the file; --port and --baud may still
        // replace the first two below.
        request.names = read.record->RelayNames;
        request.baud = read.record->BaudRate;
        // A port number in the file is resolved against the file's own folder, while a number
        // given with --port is resolved against the working folder.
        request.device =
            DevicePathForPort(read.record->CommPortNumber, QFileInfo(file).absolutePath());
        // Refused even when --port is given too, since that option is read only afterwards.
        if (request.device.isEmpty()) {
            parsed.usage = UsageError(
                QStringLiteral("the setup file %1 names port %2; port numbers start at 1.")
                    .arg(file, read.record->CommPortText));
            return parsed;
        }
    }
    if (parser.isSet(port)) {
        const QString value = Unmasked(parser.value(port));
        // An empty value, as in --port=, would otherwise replace the device with nothing.
        if (value.isEmpty()) {
            parsed.usage = UsageError(
                QStringLiteral("--port needs a device or a port number%1.").arg(HelpHint));
            return parsed;
        }
        request.device = DeviceFor(value, QStringLiteral("."));
    }
    if (parser.isSet(baud)) {
        const QString value = Unmasked(parser.value(baud));
        const std::optional<qint32> rate = BaudFrom(value);
        if (!rate) {
            parsed.usage = UsageError(QStringLiteral("the baud rate \"%1\" is not a whole number "
                                                     "from %2 to %3%4.")
                                          .arg(value)
                                          .arg(LowestBaudRate)
                                          .arg(HighestBaudRate)
                                          .arg(HelpHint));
            return parsed;
        }
        request.baud = *rate;
    }

    Failure failure;
    // The second word of pulse is its length, so only the first is a relay. Commands without
    // arguments have no words and skip the loop.
    const qsizetype relayWords = request.command == Command::Pulse ? 1 : words.size();
    for (qsizetype i = 0; i < relayWords; ++i) {
        const std::optional<int> relay = RelayFrom(words[i], request, failure);
        if (!relay) {
            parsed.usage = failure;
            return parsed;
        }
        // Order and repeats are kept as typed: "on 3 1 3" gives 3, 1, 3.
        request.relays << *relay;
    }
    if (request.command == Command::Pulse) {
        const std::optional<int> ms = PulseMsFrom(words[1], failure);
        if (!ms) {
            parsed.usage = failure;
            return parsed;
        }
        request.pulseMs = *ms;
    }
    // Set only here, after every check has passed, so an error never comes with a half-filled
    // request.
    parsed.request = request;
    return parsed;
}
