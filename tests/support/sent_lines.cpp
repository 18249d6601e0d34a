// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "sent_lines.h"

#include "relay_emulator.h"
#include "serial_port.h"

namespace {

const char *const Mark = "MARK";

} // namespace

QStringList LineTexts(const RelayEmulator &board)
{
    QStringList texts;
    for (const std::string &text : board.lineTexts()) {
        if (text != Mark)
            texts << QString::fromStdString(text);
    }
    return texts;
}

QStringList ReceivedLines(RelayEmulator &board, MSComm &port)
{
    // A port that cannot write has nothing on its way.
    const std::size_t before = board.lines().size();
    if (port.PortOpen() && port.Output(QByteArray(Mark) + '\n') &&
        !board.waitForLines(before + 1, 2000))
        return {QStringLiteral("<no mark>")};
    return LineTexts(board);
}

bool LinesMatch(const QStringList &expected, const QStringList &actual)
{
    qsizetype at = 0;
    for (const QString &want : expected) {
        if (want == QLatin1String("STATUS+")) {
            if (at >= actual.size() || actual[at] != QLatin1String("STATUS"))
                return false;
            while (at < actual.size() && actual[at] == QLatin1String("STATUS"))
                ++at;
        } else if (at >= actual.size() || actual[at++] != want) {
            return false;
        }
    }
    return at == actual.size();
}

QStringList Lines(std::initializer_list<const char *> texts)
{
    QStringList lines;
    for (const char *text : texts)
        lines << QLatin1String(text);
    return lines;
}
