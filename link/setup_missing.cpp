// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_missing.h"

#include "link/file_kind.h"
#include "link/shell_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace setupfile {

namespace {

// Why there is no setup file: where it was looked for, or what is there in its place.
QString NotThereText(const QString &path, const QString &folder)
{
#ifdef Q_OS_UNIX
    // The first look does not follow links, so that a link shows up here as a link; where it leads
    // is found out by a second look below.
    const FileKind entry = FileKindAt(path, Links::NotFollowed);
    if (entry != FileKind::None) {
        if (entry != FileKind::Link)
            return QStringLiteral("%1 holds %2 of that name, not a file.")
                .arg(folder, FileKindWords(entry));
        const QString target = QFile::symLinkTarget(path);
        const FileKind targetKind = FileKindAt(path, Links::Followed);
        // A loop and a link to nothing get messages of their own, as neither leads to anything
        // whose kind could be named.
        if (targetKind == FileKind::LinkLoop)
            return QStringLiteral("%1 holds a link of that name that leads round in a loop.")
                .arg(folder);
        if (targetKind == FileKind::None)
            return QStringLiteral("%1 holds a link of that name to %2, which does not exist.")
                .arg(folder, QDir::toNativeSeparators(target));
        return QStringLiteral("%1 holds a link of that name to %2, which is %3, not a file.")
            .arg(folder, QDir::toNativeSeparators(target), FileKindWords(targetKind));
    }
#else
    if (QFileInfo(path).isDir())
        return QStringLiteral("%1 holds a folder of that name, not a file.").arg(folder);
#endif
    return QStringLiteral("Looked for it in %1.").arg(folder);
}

} // namespace

QString MissingText(SetupVariant variant, const QString &path, const QString &folder)
{
    QString where = NotThereText(path, folder);
    const QString sample = SampleSetupFile(variant);
    // isSymLink() is asked besides exists() because exists() follows links: for a link whose
    // target is gone it answers false, and the cp command would be offered with the link still in
    // the way.
    if (sample.isEmpty() || QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        return where;
    // Both paths go through ShellQuoted() so that a folder name with a blank in it stays one
    // argument of cp.
    return where + QStringLiteral(" To start from the sample: cp %1 %2")
                       .arg(ShellQuoted(QDir::toNativeSeparators(sample)),
                            ShellQuoted(QDir::toNativeSeparators(path)));
}

} // namespace setupfile
