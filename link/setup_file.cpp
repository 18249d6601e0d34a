// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_file.h"

#include "link/link_timing.h"
#include "link/shell_text.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Longest field accepted, counted in file bytes from the field's start to its end.
constexpr qsizetype kMaxFieldBytes = 4096;

// Reads the file a chunk at a time, so that what lies after the last needed value costs
// at most one chunk however large it is.
class ByteSource
{
public:
    static constexpr int kEnd = -1;
    static constexpr int kError = -2;

    explicit ByteSource(QFile &file) : m_file(file) {}

    int peek()
    {
        if (m_pos == m_buffer.size() && !fill())
            return m_failed ? kError : kEnd;
        return static_cast<unsigned char>(m_buffer[m_pos]);
    }

    int get()
    {
        const int c = peek();
        if (c >= 0)
            ++m_pos;
        return c;
    }

    // Skips the given bytes when the file starts with them.
    bool skipPrefix(QByteArrayView prefix)
    {
        while (m_buffer.size() - m_pos < prefix.size() && fill()) {
        }
        if (m_failed)
            return false;
        if (QByteArrayView(m_buffer).sliced(m_pos).startsWith(prefix))
            m_pos += prefix.size();
        return true;
    }

    bool failed() const { return m_failed; }

private:
    bool fill()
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

    FieldStatus next(Field &field)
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
            if (++span > kMaxFieldBytes)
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

            if (++span > kMaxFieldBytes)
                return FieldStatus::TooLong;
            if (c == 0)
                return FieldStatus::HasNul;

            if (mode == Mode::InQuote && c == '"')
                mode = Mode::AfterQuote;
            else if (mode != Mode::AfterQuote)
                field.bytes.append(static_cast<char>(c));
        }
    }

private:
    ByteSource &m_source;
    int m_line = 1;
};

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
        const auto b = static_cast<unsigned char>(ch);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
    }
    return text;
}

// Files come from Notepad in either encoding; a field that is valid UTF-8 is taken as such.
QString DecodeText(QByteArrayView bytes)
{
    // A leading U+FEFF inside a field is part of the name, so the decoder must keep it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

QByteArrayView TrimBlanks(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.front() == '\t'))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\t'))
        bytes.chop(1);
    return bytes;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What was read, short enough for a message box.
QString Shown(QByteArrayView bytes)
{
    constexpr qsizetype kMaxShown = 40;
    const QString text = DecodeText(bytes);
    return text.size() <= kMaxShown ? text : text.left(kMaxShown) + QStringLiteral("...");
}

// "read: 0" when the file holds the number itself, otherwise what it holds and what that
// reads as: "reads "x" as 0".
QString ReadAs(QByteArrayView raw, std::int16_t value)
{
    const QString held = Shown(TrimBlanks(raw));
    if (held == QString::number(value))
        return QStringLiteral("read: %1").arg(value);
    return QStringLiteral("reads \"%1\" as %2").arg(held).arg(value);
}

enum class NumberStatus { Ok, NotWhole, OutOfRange };

// Text with no number at all reads as 0, as the old programs did.
NumberStatus ParseInt16(QByteArrayView raw, std::int16_t &value)
{
    const QByteArrayView s = TrimBlanks(raw);
    value = 0;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || !IsDigit(s[i]))
        return NumberStatus::Ok;

    std::int64_t magnitude = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (s[i] - '0'), 1'000'000);
    if (i < s.size())
        return NumberStatus::NotWhole;

    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v < INT16_MIN || v > INT16_MAX)
        return NumberStatus::OutOfRange;
    value = static_cast<std::int16_t>(v);
    return NumberStatus::Ok;
}

enum class BaudStatus { Ok, NotARate, TooSlow };

// A rate is a whole number; only an accepted one is put into rate.
BaudStatus ReadBaudRate(QByteArrayView raw, qint32 &rate)
{
    const QByteArrayView s = TrimBlanks(raw);
    if (s.isEmpty())
        return BaudStatus::NotARate;
    std::int64_t value = 0;
    for (const char c : s) {
        if (!IsDigit(c))
            return BaudStatus::NotARate;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), 10'000'000);
    }
    if (value > HighestBaudRate || value < 1)
        return BaudStatus::NotARate;
    if (value < LowestBaudRate)
        return BaudStatus::TooSlow;
    rate = qint32(value);
    return BaudStatus::Ok;
}

// What a value of the setup file holds, and so the rule it is read by.
enum class FieldKind {
    PortNumber,  // a whole number from -32768 to 32767
    BaudRate,    // a whole number from LowestBaudRate to HighestBaudRate
    CycleLength, // a whole number of seconds from 1 to 32767
    RelayName,   // any text
};

struct FieldRow {
    FieldKind kind;
    QString name;  // how the messages name it: "the port number"
    int relay = 0; // RelayName: the relay it names, 1 to protocol::RelayCount
};

// A program's setup file: its name, what the box says when it is missing (after the name),
// and its values in the order of the file, one line each in a file written as intended.
struct SetupLayout {
    QString fileName;
    QString missingText;
    std::vector<FieldRow> fields;
};

const SetupLayout &Layout(SetupVariant variant)
{
    static const SetupLayout brenlow{
        QStringLiteral("BrenlowSetup.dat"),
        QStringLiteral(" not found. Line 1 is commport, line 2 is baud rate, Line 3 is length in "
                       "seconds to cycle power."),
        {
            {FieldKind::PortNumber, QStringLiteral("the port number")},
            {FieldKind::BaudRate, QStringLiteral("the baud rate")},
            {FieldKind::CycleLength, QStringLiteral("the cycle length")},
        },
    };
    static const SetupLayout quillet = [] {
        SetupLayout layout{
            QStringLiteral("QuilletSetup.dat"),
            QStringLiteral(" not found. Line 1 is commport, line 2 is baud rate, lines 3 - %1 are "
                           "names for the %2 relay channels.")
                .arg(2 + protocol::RelayCount)
                .arg(protocol::RelayCount),
            {
                {FieldKind::PortNumber, QStringLiteral("the port number")},
                {FieldKind::BaudRate, QStringLiteral("the baud rate")},
            },
        };
        for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
            layout.fields.push_back(
                {FieldKind::RelayName, QStringLiteral("the name of relay %1").arg(relay), relay});
        }
        return layout;
    }();
    return variant == SetupVariant::Brenlow ? brenlow : quillet;
}

// Why a value that was read cannot be used: the rest of the message after "file, line n: ",
// and more detail for underneath.
struct Refusal {
    QString text;
    QString secondary;
};

// Checks one value by its row's rule and puts it into the record; hands a name to the sink.
std::optional<Refusal> TakeValue(const FieldRow &row, const QByteArray &bytes, SetupRecord &record,
                                 const RelayNameSink &sink)
{
    switch (row.kind) {
    case FieldKind::BaudRate: {
        const BaudStatus baud = ReadBaudRate(bytes, record.BaudRate);
        if (baud == BaudStatus::Ok)
            return std::nullopt;
        Refusal refused{QStringLiteral("%1 must be a whole number from %2 to %3 (read: \"%4\").")
                            .arg(row.name)
                            .arg(LowestBaudRate)
                            .arg(HighestBaudRate)
                            .arg(Shown(TrimBlanks(bytes))),
                        QString()};
        if (baud == BaudStatus::TooSlow) {
            refused.secondary =
                QStringLiteral(
                    "Slower lines cannot carry a status request and its reply within the "
                    "%1 seconds a reading may take.")
                    .arg(StatusGiveUpMs / 1000);
        }
        return refused;
    }
    case FieldKind::PortNumber:
    case FieldKind::CycleLength: {
        const bool isCycle = row.kind == FieldKind::CycleLength;
        const QString range =
            isCycle ? QStringLiteral("1 to 32767") : QStringLiteral("-32768 to 32767");
        std::int16_t value = 0;
        switch (ParseInt16(bytes, value)) {
        case NumberStatus::Ok:
            break;
        case NumberStatus::NotWhole:
            return Refusal{QStringLiteral("%1 is not a whole number (read: \"%2\"). It must be a "
                                          "whole number from %3.")
                               .arg(row.name, Shown(TrimBlanks(bytes)), range),
                           QString()};
        case NumberStatus::OutOfRange:
            return Refusal{QStringLiteral("%1 must be a whole number from %2 (read: %3).")
                               .arg(row.name, range, Shown(TrimBlanks(bytes))),
                           QString()};
        }
        if (!isCycle) {
            record.CommPortNumber = value;
            record.CommPortText = Shown(TrimBlanks(bytes));
        } else if (value < 1) {
            return Refusal{QStringLiteral("%1 must be at least 1 second (%2).")
                               .arg(row.name, ReadAs(bytes, value)),
                           QString()};
        } else {
            record.CycleSeconds = value;
        }
        return std::nullopt;
    }
    case FieldKind::RelayName: {
        QString &name = record.RelayNames[std::size_t(row.relay - 1)];
        name = DecodeText(bytes);
        if (sink)
            sink(row.relay, name);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

#ifdef Q_OS_UNIX
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a file");
}
#endif

// Why there is no setup file: where it was looked for, or what is there in its place.
QString NotThereText(const QString &path, const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {
    };
    if (::lstat(name.constData(), &entry) == 0) {
        if (!S_ISLNK(entry.st_mode))
            return QStringLiteral("%1 holds %2 of that name, not a file.")
                .arg(folder, KindOf(entry.st_mode));
        const QString target = QFile::symLinkTarget(path);
        struct stat targetStatus {
        };
        if (::stat(name.constData(), &targetStatus) == 0) {
            return QStringLiteral("%1 holds a link of that name to %2, which is %3, not a file.")
                .arg(folder, QDir::toNativeSeparators(target), KindOf(targetStatus.st_mode));
        }
        if (errno == ELOOP)
            return QStringLiteral("%1 holds a link of that name that leads round in a loop.")
                .arg(folder);
        return QStringLiteral("%1 holds a link of that name to %2, which does not exist.")
            .arg(folder, QDir::toNativeSeparators(target));
    }
#else
    if (QFileInfo(path).isDir())
        return QStringLiteral("%1 holds a folder of that name, not a file.").arg(folder);
#endif
    return QStringLiteral("Looked for it in %1.").arg(folder);
}

// The missing file's secondary text: where it was looked for and, when the sample setup file
// is installed beside the program, the command that puts it in place to edit.
QString MissingText(SetupVariant variant, const QString &path, const QString &folder)
{
    QString where = NotThereText(path, folder);
    const QString sample = SampleSetupFile(variant);
    if (sample.isEmpty() || QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        return where;
    return where + QStringLiteral(" To start from the sample: cp %1 %2")
                       .arg(ShellQuoted(QDir::toNativeSeparators(sample)),
                            ShellQuoted(QDir::toNativeSeparators(path)));
}

SetupResult Failed(const QString &text, const QString &secondary = {})
{
    SetupResult result;
    result.failure = {text, secondary};
    return result;
}

} // namespace

QString SetupFileName(SetupVariant variant)
{
    return Layout(variant).fileName;
}

QString SampleSetupFile(SetupVariant variant)
{
    QString name = SetupFileName(variant);
    name.insert(name.lastIndexOf(QLatin1Char('.')), QLatin1String(".sample"));
    const QString sample = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QLatin1String("/" RELAY_DATA_FROM_PROGRAMS "/") + name);
    return QFileInfo(sample).isFile() ? sample : QString();
}

SetupResult ReadSetup(SetupVariant variant, const RelayNameSink &sink)
{
    return ReadSetupFile(variant,
                         QDir(QDir::currentPath()).absoluteFilePath(SetupFileName(variant)), sink);
}

SetupResult ReadSetupFile(SetupVariant variant, const QString &path, const RelayNameSink &sink)
{
    const SetupLayout &layout = Layout(variant);
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString missing = name + layout.missingText;

    // A folder or device of that name is no setup file; reading a pipe could also hang.
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (!info.isFile())
        return Failed(missing, MissingText(variant, path, folder));

    QFile file(path);
#ifdef Q_OS_UNIX
    // Opened without waiting, and checked again once open: what was a file a moment ago may
    // have been replaced by a pipe, whose open would wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Failed(QStringLiteral("%1 exists but cannot be read.").arg(name),
                      QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat opened {
    };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return Failed(missing, MissingText(variant, path, folder));
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failed(QStringLiteral("%1 exists but cannot be read.").arg(name),
                      file.errorString());
    }
#else
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Failed(QStringLiteral("%1 exists but cannot be read.").arg(name),
                      file.errorString());
#endif

    ByteSource source(file);
    FieldReader reader(source);
    const auto readFailure = [&] {
        return Failed(QStringLiteral("%1 cannot be read: reading failed at line %2.")
                          .arg(name)
                          .arg(reader.line()),
                      file.errorString());
    };

    if (!source.skipPrefix("\xEF\xBB\xBF"))
        return readFailure();

    SetupRecord record;
    Field field;
    for (const FieldRow &row : layout.fields) {
        const auto atLine = [&](const QString &rest, const QString &secondary = {}) {
            return Failed(QStringLiteral("%1, line %2: %3").arg(name).arg(field.line).arg(rest),
                          secondary);
        };

        switch (reader.next(field)) {
        case FieldStatus::Ok:
            break;
        case FieldStatus::Missing:
            return Failed(QStringLiteral("%1 ends at line %2: %3 is missing.")
                              .arg(name)
                              .arg(reader.line())
                              .arg(row.name));
        case FieldStatus::TooLong:
            return atLine(QStringLiteral("%1 is too long (more than %2 bytes).")
                              .arg(row.name)
                              .arg(kMaxFieldBytes));
        case FieldStatus::HasNul:
            return atLine(QStringLiteral("%1 holds a NUL byte. Save the file as plain text "
                                         "(ANSI or UTF-8).")
                              .arg(row.name));
        case FieldStatus::ReadError:
            return readFailure();
        }

        if (const std::optional<Refusal> refused = TakeValue(row, field.bytes, record, sink))
            return atLine(refused->text, refused->secondary);
    }

    SetupResult result;
    result.record = record;
    return result;
}
