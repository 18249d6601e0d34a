// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/file_kind.h"

#ifdef Q_OS_UNIX
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#else
#include <QFileInfo>
#endif

// Sorts what a path names into one FileKind, from the mode bits of a single stat or lstat call on
// Unix and from QFileInfo elsewhere, and turns a kind into words for a message.
FileKind FileKindAt(const QString &path, Links links)
{
#ifdef Q_OS_UNIX
    // Kept in a variable because the calls below read its bytes through constData().
    const QByteArray name = QFile::encodeName(path);
    struct stat status {
    };
    const int result = links == Links::Followed ? ::stat(name.constData(), &status)
                                                : ::lstat(name.constData(), &status);
    // Every failure but a loop met while following links counts as None, a folder that may not be
    // searched (EACCES) included.
    if (result != 0)
        return errno == ELOOP && links == Links::Followed ? FileKind::LinkLoop : FileKind::None;
    const mode_t mode = status.st_mode;
    if (S_ISREG(mode))
        return FileKind::File;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    // Only lstat can report this; stat has already gone on to the target.
    if (S_ISLNK(mode))
        return FileKind::Link;
    if (S_ISFIFO(mode))
        return FileKind::NamedPipe;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    if (S_ISCHR(mode))
        return FileKind::Device;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    return FileKind::Other;
#else
    const QFileInfo info(path);
    // Comes before exists(), which follows the link: one that leads nowhere would otherwise be
    // None instead of Link.
    if (links == Links::NotFollowed && info.isSymLink())
        return FileKind::Link;
    if (!info.exists())
        return FileKind::None;
    if (info.isDir())
        return FileKind::Folder;
    if (info.isFile())
        return FileKind::File;
    return FileKind::Other;
#endif
}

QString FileKindWords(FileKind kind)
{
    switch (kind) {
    case FileKind::None:
        return QStringLiteral("nothing");
    case FileKind::File:
        return QStringLiteral("a file");
    case FileKind::Folder:
        return QStringLiteral("a folder");
    case FileKind::Link:
        return QStringLiteral("a link");
    case FileKind::LinkLoop:
        return QStringLiteral("a link that leads round in a loop");
    case FileKind::NamedPipe:
        return QStringLiteral("a named pipe (FIFO)");
    case FileKind::Socket:
        return QStringLiteral("a socket");
    case FileKind::Device:
        return QStringLiteral("a device");
    case FileKind::BlockDevice:
        return QStringLiteral("a block device");
    case FileKind::Other:
        // Shares the closing return, which also gives words to a value outside the enumeration.
        break;
    }
    return QStringLiteral("an entry of another kind");
}
