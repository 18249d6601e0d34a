// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// What a path names, and that in the words the messages use when it is not what was wanted:
// a setup file that is a folder, a serial port that is a named pipe.
enum class FileKind {
    None,        // nothing there, or (links followed) a link that leads nowhere
    File,        // a regular file
    Folder,      // a directory
    Link,        // a symbolic link (links not followed)
    LinkLoop,    // a link that leads round in a loop (links followed)
    NamedPipe,   // a FIFO
    Socket,      // a Unix-domain socket
    Device,      // a character device: a terminal, a serial port, /dev/zero
    BlockDevice, // a disk or a partition
    Other,       // any other kind the system has
};

enum class Links { Followed, NotFollowed };

// What is at path: the link itself, or what it leads to. Without POSIX (Windows) only None,
// File, Folder, Link and Other are told apart.
FileKind FileKindAt(const QString &path, Links links);

// The kind as the messages name it, with its article: "a folder", "a named pipe (FIFO)".
QString FileKindWords(FileKind kind);
