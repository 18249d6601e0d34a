// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relay-mqtt/bridge_settings.h"

#include "link/command_line.h"
#include "mqtt/bridge_id.h"
#include "mqtt/topics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Turns the command line into one of three results: complete bridge settings, a help or version
// text to print, or a usage failure. The checks run in a fixed order, from the parser through
// board, broker, id, prefixes and poll interval to the credentials, and the first problem ends the
// work. Later steps build on earlier ones: the default id comes from the chosen device, and the
// certificate options are judged by the broker URL.
const QString HelpHint = HelpHintFor(QStringLiteral("relay-mqtt"));

QString Description()
{
    // The two variable names are filled in from the constants that the parsing below reads, so the
    // help text cannot drift from the behaviour.
    return QStringLiteral(
               "Connects one relay controller to an MQTT broker: its relays' states are published "
               "under PREFIX/ID/ as the board reports them, and commands published there switch "
               "them, each checked by asking the board. Home Assistant finds the board by its "
               "MQTT discovery.\n"
               "\n"
               "The user name and password for the broker come from --password-file (the user "
               "name on its first line, the password on its second; an empty file for none) or "
               "from the environment (%1, %2), never from the command line.\n"
               "\n"
               "Exit status: 0 stopped by a signal, every relay it pulsed switched off and "
               "confirmed; 2 usage error; 3 a pulsed relay's OFF could not be confirmed because "
               "the port went away; 5 the board did not confirm it.")
        .arg(QLatin1String(UsernameVariable), QLatin1String(PasswordVariable));
}

// The password file: the user name on the first line, the password on the second; an empty
// file for none.
std::optional<Failure> ReadPasswordFile(const QString &path, BridgeSettings &settings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return UsageError(QStringLiteral("the password file %1 cannot be read: %2.")
                              .arg(path, file.errorString()));
    }
    // At most 64 KiB are read, so a wrong path to a huge file or a device costs little. Splitting
    // an empty file still gives one empty line, which is why the test for emptiness below looks at
    // one line and not at none.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    // A line past the end counts as empty, so a file with a user name alone gives an empty
    // password. Carriage returns are removed for files with Windows line ends.
    const auto line = [&](int n) {
        return n < lines.size() ? QString::fromUtf8(lines[n]).remove(u'\r') : QString();
    };
    // The user name is trimmed but the password is not, since spaces may belong to it: a second
    // line of " p w" keeps its leading space.
    settings.username = line(0).trimmed();
    settings.password = line(1);
    // An empty file: a broker that asks for no credentials (the service's file exists always).
    if (settings.username.isEmpty() && lines.size() <= 1 && lines.value(0).trimmed().isEmpty())
        return std::nullopt;
    // Reached, for example, by a blank first line with a password on the second: a password
    // without a user name is refused, not ignored.
    if (settings.username.isEmpty()) {
        return UsageError(QStringLiteral("the password file %1 holds no user name on its first "
                                         "line.")
                              .arg(path));
    }
    return std::nullopt;
}

} // namespace

// Exactly one of settings, output and usage is filled in on return. The settings are gathered in a
// local and handed over at the very end, so a failed parse does not carry half of them.
ParsedBridgeLine ParseBridgeCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    const auto [help, version] = SetUpParser(parser, Description());
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The board's serial port, as relayctl takes it. Default: the setup "
                       "file's port, else %1.")
            .arg(DefaultDevice),
        QStringLiteral("DEVICE"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("The line's baud rate. Default: the setup "
                                                 "file's, else %1.")
                                      .arg(DefaultBaud),
                                  QStringLiteral("N"));
    const QCommandLineOption setup(
        QStringLiteral("setup"),
        QStringLiteral("Take the port, the baud rate and the channel names from this Quillet "
                       "setup file."),
        QStringLiteral("FILE"));
    const QCommandLineOption id(
        QStringLiteral("id"),
        QStringLiteral("The board's name on the network (letters, digits, - and _). Default: "
                       "its /dev/serial/by-id name, else the port's name."),
        QStringLiteral("ID"));
    const QCommandLineOption broker(
        QStringLiteral("broker"),
        QStringLiteral("The broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS). Default: "
                       "mqtt://localhost:1883."),
        QStringLiteral("URL"));
    const QCommandLineOption prefix(QStringLiteral("prefix"),
                                    QStringLiteral("The topics' first level. Default: "
                                                   "relay-control."),
                                    QStringLiteral("PREFIX"));
    const QCommandLineOption caFile(QStringLiteral("cafile"),
                                    QStringLiteral("mqtts: the CA certificate to check the "
                                                   "broker with. Default: the system's."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption cert(QStringLiteral("cert"),
                                  QStringLiteral("mqtts: this client's certificate."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"),
                                 QStringLiteral("mqtts: this client's private key."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("The user name (first line) and password (second line) for the broker."),
        QStringLiteral("FILE"));
    const QCommandLineOption poll(
        QStringLiteral("poll"),
        QStringLiteral("Ask the board for its relays every SECONDS (0: never). Default: %1.")
            .arg(DefaultPollMs / 1000),
        QStringLiteral("SECONDS"));
    const QCommandLineOption noDiscovery(QStringLiteral("no-discovery"),
                                         QStringLiteral("Publish no Home Assistant discovery."));
    const QCommandLineOption discoveryPrefix(
        QStringLiteral("discovery-prefix"),
        QStringLiteral("Home Assistant's discovery prefix. Default: homeassistant."),
        QStringLiteral("PREFIX"));
    parser.addOptions({port, baud, setup, id, broker, prefix, caFile, cert, key, passwordFile, poll,
                       noDiscovery, discoveryPrefix});

    ParsedBridgeLine parsed;
    // parse() and not process(), which would print and end the program by itself; here the caller
    // decides. An unknown option next to --help is still a usage error, because this comes first.
    if (!parser.parse(arguments)) {
        parsed.usage = UsageError(ParserErrorText(parser, HelpHint));
        return parsed;
    }
    // Help and version are answered before any value is checked, so they work even beside a bad
    // broker URL or id.
    if (parser.isSet(help)) {
        parsed.output = ParserHelpText(parser);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.output = VersionText();
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty()) {
        parsed.usage = UsageError(QStringLiteral("relay-mqtt takes no command (\"%1\")%2.")
                                      .arg(parser.positionalArguments().front(), HelpHint));
        return parsed;
    }

    // The port, the rate and the setup file by the rules and words relayctl has too.
    const BoardOptions given = GivenBoardOptions(parser, port, baud, setup);
    const BoardChoiceResult chosen =
        ChooseBoard(given, PortUse::Open, QStringLiteral("relay-mqtt"));
    if (const std::optional<Failure> failure = chosen.firstFailure()) {
        parsed.usage = *failure;
        return parsed;
    }

    BridgeSettings settings;
    settings.board = chosen.board;
    QString why;
    // The default goes through the same parser as a given URL, so both end up in the same form.
    std::optional<BrokerUrl> url = ParseBrokerUrl(
        parser.isSet(broker) ? parser.value(broker) : QStringLiteral("mqtt://localhost:1883"),
        &why);
    if (!url) {
        parsed.usage = UsageError(why + HelpHint + u'.');
        return parsed;
    }
    // This assignment replaces the whole broker struct, so the three file names must be set after
    // it. They are empty when their options are not given.
    settings.broker = *url;
    settings.broker.caFile = parser.value(caFile);
    settings.broker.certFile = parser.value(cert);
    settings.broker.keyFile = parser.value(key);
    if (!settings.broker.tls && (parser.isSet(caFile) || parser.isSet(cert) || parser.isSet(key))) {
        parsed.usage = UsageError(QStringLiteral("--cafile, --cert and --key are for an "
                                                 "mqtts:// broker%1.")
                                      .arg(HelpHint));
        return parsed;
    }
    // True when just one of the two is given: a client certificate is no use without its private
    // key, nor the key without the certificate.
    if (parser.isSet(cert) != parser.isSet(key)) {
        parsed.usage = UsageError(QStringLiteral("--cert and --key go together%1.").arg(HelpHint));
        return parsed;
    }

    if (parser.isSet(id)) {
        settings.id = parser.value(id);
        // The id becomes a topic level, so it must come through TopicSafe() unchanged. One such as
        // "boiler room", with its space, is refused instead of being altered quietly, which would
        // publish under a name the user did not choose. The empty id is tested on its own, as it
        // would have no characters to object to.
        if (settings.id.isEmpty() || TopicSafe(settings.id) != settings.id) {
            parsed.usage = UsageError(QStringLiteral("the id \"%1\" may hold only letters, "
                                                     "digits, - and _%2.")
                                          .arg(settings.id, HelpHint));
            return parsed;
        }
    } else {
        // Needs settings.board, which was filled in from the chosen board above.
        settings.id = DefaultBridgeId(settings.board.device);
    }
    // One check for both prefixes. The pairs hold pointers, so the loop writes straight into
    // settings; an option that is not given leaves the default there.
    for (const auto &[option, value] : {std::pair{&prefix, &settings.prefix},
                                        std::pair{&discoveryPrefix, &settings.discoveryPrefix}}) {
        if (!parser.isSet(*option))
            continue;
        *value = parser.value(*option);
        // Levels of letters, digits, - and _, no wildcard, nothing empty.
        const QStringList levels = value->split(u'/');
        // "home/relays" gives two good levels and passes. "home//relays" and "/home" each give an
        // empty level, "home/#" has a wildcard, and an empty value splits into one empty level, so
        // these are refused.
        const bool fine = std::all_of(levels.begin(), levels.end(), [](const QString &level) {
            return !level.isEmpty() && TopicSafe(level) == level;
        });
        if (!fine) {
            parsed.usage = UsageError(QStringLiteral("the prefix \"%1\" must be topic levels of "
                                                     "letters, digits, - and _, split by /%2.")
                                          .arg(*value, HelpHint));
            return parsed;
        }
    }
    settings.discovery = !parser.isSet(noDiscovery);
    if (parser.isSet(poll)) {
        bool ok = false;
        const double seconds = parser.value(poll).toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) {
            parsed.usage = UsageError(QStringLiteral("--poll takes seconds from 0 (never) to "
                                                     "86400%1.")
                                          .arg(HelpHint));
            return parsed;
        }
        // Rounded to whole milliseconds, so 2.5 becomes 2500. A 0 stays 0, which keeps the
        // bridge's poll timer from being started.
        settings.pollMs = int(std::lround(seconds * 1000));
    }
    // A password file replaces the environment entirely: when it is given, even empty, the two
    // variables are not read.
    if (parser.isSet(passwordFile)) {
        if (std::optional<Failure> failure =
                ReadPasswordFile(parser.value(passwordFile), settings)) {
            parsed.usage = *failure;
            return parsed;
        }
    } else {
        // A variable that is not set gives an empty string, and with an empty user name the bridge
        // sets no credentials on the client.
        settings.username = qEnvironmentVariable(UsernameVariable);
        settings.password = qEnvironmentVariable(PasswordVariable);
    }
    parsed.settings = settings;
    return parsed;
}
