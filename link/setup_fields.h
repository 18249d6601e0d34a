// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QFile;

// The setup file as a sequence of fields: its bytes read a chunk at a time, split by line or
// comma. What a field means is the layout's business (setup_layouts.h).
namespace setupfile {

// Longest field accepted, counted in file bytes from the field's start to its end.
constexpr qsizetype MaxFieldBytes = 4096;

// Reads the file a chunk at a time, so that what lies after the last needed value costs
// at most one chunk however large it is.
class ByteSource
{
public:
    static constexpr int kEnd = -1;
    static constexpr int kError = -2;

    explicit ByteSource(QFile &file) : m_file(file) {}

    int peek();
    int get();

    // Skips the given bytes when the file starts with them.
    bool skipPrefix(QByteArrayView prefix);

    bool failed() const { return m_failed; }

private:
    bool fill();

    static constexpr qint64 kChunk = 16 * 1024;
    QFile &m_file;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_failed = false;
};

enum class FieldStatus { Ok, Missing, TooLong, HasNul, ReadError };

struct Field {
    QByteArray bytes;
    int line = 1;
};

// Splits the file into fields the way the old setup files were written: by line or comma,
// with double quotes protecting commas, and no quote running past its line.
class FieldReader
{
public:
    explicit FieldReader(ByteSource &source) : m_source(source) {}

    int line() const { return m_line; }

    FieldStatus next(Field &field);

private:
    ByteSource &m_source;
    int m_line = 1;
};

} // namespace setupfile
