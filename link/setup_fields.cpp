// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_fields.h"

#include <QFile>

namespace setupfile {

int ByteSource::peek()
{
    if (m_pos == m_buffer.size() && !fill())
        return m_failed ? kError : kEnd;
    return static_cast<unsigned char>(m_buffer[m_pos]);
}

int ByteSource::get()
{
    const int c = peek();
    if (c >= 0)
        ++m_pos;
    return c;
}

bool ByteSource::skipPrefix(QByteArrayView prefix)
{
    while (m_buffer.size() - m_pos < prefix.size() && fill()) {
    }
    if (m_failed)
        return false;
    if (QByteArrayView(m_buffer).sliced(m_pos).startsWith(prefix))
        m_pos += prefix.size();
    return true;
}

bool ByteSource::fill()
{
    if (m_atEnd || m_failed)
        return false;
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kChunk);
    const qint64 n = m_file.read(m_buffer.data() + old, kChunk);
    m_buffer.resize(old + (n > 0 ? n : 0));
    if (n < 0)
        m_failed = true;
    else if (n == 0)
        m_atEnd = true;
    return n > 0;
}

FieldStatus FieldReader::next(Field &field)
{
    field.bytes.clear();
    field.line = m_line;

    int c = m_source.peek();
    if (c == ByteSource::kError)
        return FieldStatus::ReadError;
    if (c == ByteSource::kEnd)
        return FieldStatus::Missing;

    qsizetype span = 0;
    while ((c = m_source.peek()) == ' ' || c == '\t') {
        m_source.get();
        if (++span > MaxFieldBytes)
            return FieldStatus::TooLong;
    }

    enum class Mode { Plain, InQuote, AfterQuote } mode = Mode::Plain;
    if (c == '"') {
        m_source.get();
        ++span;
        mode = Mode::InQuote;
    }

    for (;;) {
        c = m_source.get();
        if (c == ByteSource::kError)
            return FieldStatus::ReadError;
        if (c == ByteSource::kEnd)
            return FieldStatus::Ok;
        if (c == '\n') {
            ++m_line;
            return FieldStatus::Ok;
        }
        if (c == '\r') {
            const int after = m_source.peek();
            if (after == ByteSource::kError)
                return FieldStatus::ReadError;
            if (after == '\n')
                m_source.get();
            ++m_line;
            return FieldStatus::Ok;
        }
        if (c == ',' && mode != Mode::InQuote)
            return FieldStatus::Ok;

        if (++span > MaxFieldBytes)
            return FieldStatus::TooLong;
        if (c == 0)
            return FieldStatus::HasNul;

        if (mode == Mode::InQuote && c == '"')
            mode = Mode::AfterQuote;
        else if (mode != Mode::AfterQuote)
            field.bytes.append(static_cast<char>(c));
    }
}

} // namespace setupfile
