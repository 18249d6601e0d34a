// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/options.h"

#include "console/board_choice.h"
#include "link/digits.h"
#include "link/link_timing.h"
#include "relayctl/relay_words.h"

namespace {

// Describes relayctl's options for QCommandLineParser and adapts what goes into and comes out of
// it. MaskedNegatives puts NegativeMark before negative numbers ahead of parsing, and Unmasked
// takes it off the words read back, so the two have to be used as a pair. OptionError serves the
// case where parsing failed and words the complaint.
const QString NegativeMark = QStringLiteral("\x01");

} // namespace

// An option built with a value name expects a value, and HelpText prints that name after the
// option; json, help and version have none and are plain switches. Limits and defaults are filled
// in from the constants, so the help follows a change to them.
Options::Options()
    : port({QStringLiteral("p"), QStringLiteral("port")},
           QStringLiteral(
               "The board's serial port: a device path (/dev/ttyACM0, /dev/serial/by-id/..., "
               "a COM4 link), or a port number n (COM<n> in the working folder, else "
               "/dev/ttyS<n-1>). Default: the setup file's port, else RELAYCTL_PORT, else "
               "%1, else the one Uno-like port that list shows.")
               .arg(DefaultDevice),
           QStringLiteral("DEVICE")),
      baud({QStringLiteral("b"), QStringLiteral("baud")},
           QStringLiteral("The line's baud rate, %1 to %2. Default: the setup file's, else "
                          "RELAYCTL_BAUD, else %3.")
               .arg(LowestBaudRate)
               .arg(HighestBaudRate)
               .arg(DefaultBaud),
           QStringLiteral("N")),
      setup({QStringLiteral("s"), QStringLiteral("setup")},
            QStringLiteral(
                "Take the port, the baud rate and the channel names from this Quillet setup "
                "file (QuilletSetup.dat); a port number in it selects COM<n> in the file's "
                "folder. Default: RELAYCTL_SETUP."),
            QStringLiteral("FILE")),
      json({QStringLiteral("j"), QStringLiteral("json")},
           QStringLiteral("Print the relays the board reported as one line of JSON; a failure as "
                          "{\"error\":...,\"exit\":N,\"relays\":[...],\"status\":...} as well.")),
      wait({QStringLiteral("w"), QStringLiteral("wait")},
           QStringLiteral("Wait up to SECONDS for a port that another program holds, instead of "
                          "ending with status 4."),
           QStringLiteral("SECONDS")),
      broker(
          QStringLiteral("broker"),
          QStringLiteral("Reach the board through the relay-mqtt that holds it, on this MQTT "
                         "broker (mqtt://HOST[:PORT], mqtts://HOST[:PORT]); the credentials from "
                         "RELAY_MQTT_USERNAME and RELAY_MQTT_PASSWORD."),
          QStringLiteral("URL")),
      id(QStringLiteral("id"),
         QStringLiteral("With --broker: the bridge's id for the board, as relay-mqtt printed it. "
                        "Default: the one relay-mqtt takes for --port."),
         QStringLiteral("ID")),
      help({QStringLiteral("h"), QStringLiteral("help")},
           QStringLiteral("Show this help and end.")),
      version(QStringLiteral("version"), QStringLiteral("Show the version and end."))
{
}

// The pointers lead into this object, so it has to outlive the list. A new option must be added
// here as well as to the members, or whoever works from the list misses it.
QList<const QCommandLineOption *> Options::list() const
{
    return {&port, &baud, &setup, &json, &wait, &broker, &id, &help, &version};
}

// The list keeps its length and order. "-1" and "-.5" are marked, while "-p", "--port" and a lone
// "-" pass unchanged.
QStringList MaskedNegatives(const QStringList &arguments)
{
    QStringList masked;
    for (const QString &argument : arguments) {
        // The size is tested first because argument[1] is read further on.
        const bool negative = argument.size() > 1 && argument[0] == u'-' &&
                              (IsDigit(argument[1]) || argument[1] == u'.');
        masked << (negative ? NegativeMark + argument : argument);
    }
    return masked;
}

// Text without the mark comes back as it is, so this can be applied to words that were never
// masked.
QString Unmasked(const QString &text)
{
    return text.startsWith(NegativeMark) ? text.mid(NegativeMark.size()) : text;
}

QString OptionError(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        // As typed: "-x", "--force".
        QString typed = QStringLiteral("--") + unknown.front();
        // The parser gives the name without its dashes, so the arguments after the program's name
        // are searched for the typed form; without a match the two dashes stay.
        for (const QString &argument : arguments.mid(1)) {
            // Cuts off an attached value: "--force=1" is compared as "force" and reported as
            // "--force".
            const QString name = argument.section(u'=', 0, 0);
            // The dash test has to come first: it makes sure there is a character for sliced to
            // skip.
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
    // The final dot goes and the first letter becomes small, so that HelpHint and a new dot can
    // follow in one sentence. Both steps allow for an empty text, where text[0] would be out of
    // range.
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text + HelpHint + u'.';
}
