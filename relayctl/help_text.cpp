// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/help_text.h"

#include "link/protocol.h"
#include "relayctl/command_table.h"
#include "relayctl/request.h"

#include <QCoreApplication>
#include <QStringList>

#include <utility>

namespace {

// text's words in lines of at most width columns (a longer word stands alone), every line but
// the first indented by indent; the first starts at column first.
QString Wrapped(const QString &text, int width, int indent, int first)
{
    QString out;
    // Counts what already stands on the line, so a label the caller wrote before this text uses up
    // width as well.
    int column = first;
    bool lineEmpty = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: with width 80 and column 70, a word of 9 still fits
        // (70 + 1 + 9 = 80) and one of 10 moves down. An empty line skips the test, so an overlong
        // word is placed instead of breaking the line again.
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
    // The line always ends here, so text without words still gives one newline and the next entry
    // starts at the first column.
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
    // At least two spaces must part label and description. With column 24 a label of 20 characters
    // still shares the line (2 + 20 + 2 = 24); one of 21 stands alone and its description starts
    // on the next line, at the same column.
    if (line.size() + 2 > column)
        return line + u'\n' + QString(column, u' ') + Wrapped(description, width, column, column);
    line += QString(column - line.size(), u' ');
    return line + Wrapped(description, width, column, column);
}

} // namespace

// Appends one section after another, each ending in a newline, so a leading newline in the next
// heading makes the blank line between them. The application name has to be set before the call,
// as relayctl_qt_main does, and the option pointers are read without a null check.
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
    for (const CommandEntry &entry : Commands) {
        // LONGEST is replaced before the text is wrapped, so that the lines are measured with the
        // number that is printed.
        text += Entry(Form(entry),
                      QString::fromLatin1(entry.summary)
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
        // One dash for a one-letter name, two for a longer one: the names p and port with the
        // value name DEVICE give "-p, --port DEVICE".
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
    // Written by hand rather than taken from ExitStatus, so a status that changes there has to be
    // changed here too.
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
        // The codes are short enough for column 10: the longest, 128+N, needs 2 + 5 + 2 = 9.
        text += Entry(QLatin1String(code), QLatin1String(meaning), 10, width);
    }
    return text;
}
