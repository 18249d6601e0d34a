// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The setup file read whole: opened without waiting, its fields taken one by one by the
// program's layout. The fields' splitting, their text, their numbers, the layouts and the
// words for a missing file each have a file of their own (setup_*.cpp).

#include "link/setup_file.h"

#include "link/setup_fields.h"
#include "link/setup_layouts.h"
#include "link/setup_missing.h"
#include "link/setup_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace setupfile;

namespace {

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
                              .arg(MaxFieldBytes));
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
