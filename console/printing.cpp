// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "console/printing.h"

#include <QCoreApplication>

// Puts messages on the terminal. PrintFailure adds the program's name in front, has OneLine escape
// the message and passes the result to Print, which writes its text without escaping it.
QString OneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
        if (!control) {
            line += c;
            continue;
        }
        switch (u) {
        case u'\n':
            line += QLatin1String("\\n");
            break;
        case u'\r':
            line += QLatin1String("\\r");
            break;
        case u'\t':
            line += QLatin1String("\\t");
            break;
        default:
            // Two hex digits are enough, as the characters that get here lie below 0x20 or from
            // 0x7f to 0x9f: 0x07 becomes \x07.
            line += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        }
    }
    return line;
}

void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void PrintFailure(const QString &text)
{
    Print(stderr,
          QCoreApplication::applicationName() + QStringLiteral(": ") + OneLine(text) + u'\n');
}
