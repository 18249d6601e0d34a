// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "emulator/relay_emulator.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A scratch working folder for one test: the process's working directory while it lives,
// with a setup file written on request and the emulator linked in as COM<port>.
class ScratchFolder
{
public:
    explicit ScratchFolder(RelayEmulator::Options options = quickBoard());
    ~ScratchFolder();

    // A healthy board that does not reboot on open, so tests need not wait for it.
    static RelayEmulator::Options quickBoard();

    // Starts the emulator and links it as COM<port> in the folder.
    bool startEmulator(int port = 4);
    // Links COM<port> to AbsentDevice, a device that is not connected.
    [[nodiscard]] bool linkAbsentDevice(int port = 4);
    static inline const QString AbsentDevice = QStringLiteral("/nonexistent/ttyACM0");

    void writeFile(const QString &name, const QByteArray &bytes);
    void writeBrenlowSetup(int port = 4, const QString &baud = QStringLiteral("9600"),
                           int seconds = 5);
    void writeQuilletSetup(int port = 4, const QString &baud = QStringLiteral("9600"));

    QString path() const { return m_dir.path(); }
    RelayEmulator &emulator() { return *m_emulator; }

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<RelayEmulator> m_emulator;
};
