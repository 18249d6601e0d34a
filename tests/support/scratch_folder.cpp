// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/scratch_folder.h"

#include "link/protocol.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Gives a test its own current directory holding the setup files and COM links. The constructor
// notes the old directory before switching, and the destructor switches back. The emulator is
// created at once but runs only after startEmulator().
ScratchFolder::ScratchFolder(RelayEmulator::Options options)
    : m_previousDir(QDir::currentPath()),
      m_emulator(std::make_unique<RelayEmulator>(std::move(options)))
{
    QDir::setCurrent(m_dir.path());
}

ScratchFolder::~ScratchFolder()
{
    // This body runs before the members are destroyed, so the emulator has stopped and the process
    // has left the folder when QTemporaryDir removes it.
    m_emulator->stop();
    QDir::setCurrent(m_previousDir);
}

RelayEmulator::Options ScratchFolder::quickBoard()
{
    RelayEmulator::Options options;
    options.bootDelayMs = 0;
    return options;
}

bool ScratchFolder::startEmulator(int port)
{
    return m_emulator->start() &&
           m_emulator->link(
               QDir(m_dir.path()).filePath(QStringLiteral("COM%1").arg(port)).toStdString());
}

bool ScratchFolder::linkAbsentDevice(int port)
{
    // A symbolic link may point to a missing target; this fails if the COM name is already taken.
    return QFile::link(AbsentDevice,
                       QDir(m_dir.path()).filePath(QStringLiteral("COM%1").arg(port)));
}

void ScratchFolder::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(m_dir.path()).filePath(name));
    // On failure QVERIFY marks the test failed and returns from this function only, so the caller
    // carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void ScratchFolder::writeBrenlowSetup(int port, const QString &baud, int seconds)
{
    writeFile(QStringLiteral("BrenlowSetup.dat"),
              QStringLiteral("%1\r\n%2\r\n%3\r\n").arg(port).arg(baud).arg(seconds).toLatin1());
}

void ScratchFolder::writeQuilletSetup(int port, const QString &baud)
{
    QByteArray text = QStringLiteral("%1\r\n%2\r\n").arg(port).arg(baud).toLatin1();
    for (int i = 1; i <= protocol::RelayCount; ++i)
        text += "Channel " + QByteArray::number(i) + "\r\n";
    writeFile(QStringLiteral("QuilletSetup.dat"), text);
}
