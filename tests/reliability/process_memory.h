// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QFile>
#include <QString>

#if defined(__SANITIZE_ADDRESS__)
#define RELAY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RELAY_ADDRESS_SANITIZER 1
#endif
#endif

// The process's resident memory as the kernel counts it, in KiB: now and at its peak.
struct ProcessMemory {
    qint64 rssKiB = -1;
    qint64 hwmKiB = -1;

#ifdef RELAY_ADDRESS_SANITIZER
    // The sanitizer keeps freed memory back, so growth says nothing about what is held.
    static constexpr bool meaningful = false;
#else
    static constexpr bool meaningful = true;
#endif

    static ProcessMemory now()
    {
        ProcessMemory memory;
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return memory;
        // A /proc file has no size, so it is read to its end rather than line by line.
        for (const QByteArray &line : status.readAll().split('\n')) {
            const auto value = [&line] {
                return line.mid(6).simplified().split(' ').value(0).toLongLong();
            };
            if (line.startsWith("VmRSS:"))
                memory.rssKiB = value();
            else if (line.startsWith("VmHWM:"))
                memory.hwmKiB = value();
        }
        return memory;
    }
};
