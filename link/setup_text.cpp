// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_text.h"

#include <QStringDecoder>

namespace setupfile {

namespace {

// Turns the bytes of a field into text. DecodeText() tries the whole field as UTF-8 and, on any
// error, decodes all of it again with FromWindows1252(), so that the two encodings are not mixed
// within a field. Shown() cuts after decoding, so its limit counts text units and not bytes.
QString FromWindows1252(QByteArrayView bytes)
{
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
    };
    QString text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        // char may be signed: without the cast 0xE9 would be negative and not become U+00E9.
        const auto b = static_cast<unsigned char>(ch);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
    }
    return text;
}

} // namespace

QString DecodeText(QByteArrayView bytes)
{
    // A leading U+FEFF inside a field is part of the name, so the decoder must keep it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    // Storing into a QString is what runs the decoder, so hasError() must be asked after this
    // line.
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

QByteArrayView TrimBlanks(QByteArrayView bytes)
{
    // Trimming moves the ends of the view and copies nothing, so the caller's bytes must outlive
    // the result.
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

QString Shown(QByteArrayView bytes)
{
    constexpr qsizetype kMaxShown = 40;
    const QString text = DecodeText(bytes);
    return text.size() <= kMaxShown ? text : text.left(kMaxShown) + QStringLiteral("...");
}

} // namespace setupfile
