// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/sent_lines.h"

#include "emulator/relay_emulator.h"
#include "link/serial_port.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <string>
#include <vector>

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
    // A port that cannot write has nothing on its way. The new mark itself is waited for: a
    // line counted before it was sent may not have come in yet, and would stand in for it. A
    // board that has hung up takes no more lines, the mark included.
    const auto marks = [](const std::vector<std::string> &texts) {
        return std::count(texts.begin(), texts.end(), Mark);
    };
    const auto before = marks(board.lineTexts());
    if (port.PortOpen() && port.Output(QByteArray(Mark) + '\n')) {
        const QDeadlineTimer deadline(2000);
        for (;;) {
            const std::vector<std::string> texts = board.lineTexts();
            if (marks(texts) > before || board.hungUp())
                break;
            if (deadline.hasExpired())
                return {QStringLiteral("<no mark>")};
            board.waitForLines(texts.size() + 1,
                               int(std::min<qint64>(deadline.remainingTime(), 20)));
        }
    }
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
