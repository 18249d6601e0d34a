// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/relayctl/relayctl_rig.h"

#include "link/protocol.h"
#include "tests/support/raw_port.h"
#include "tests/support/relays.h"
#include "tests/support/sent_lines.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <utility>

// Runs the real relayctl as a child process against an emulated board and gathers what both sides
// saw. A start() comes first: it brings up the emulator as port 4 and empties the board's log.
// run() then drives relayctl from the scratch folder, and received() and relays() tell what
// reached the board. Failures come back as values, such as exit code -1 or a bracketed text in the
// list of lines, so that a test's comparison shows them.
QString RelayctlBinary()
{
    return QStringLiteral(RELAYCTL_BINARY);
}

RelayctlRig::RelayctlRig(RelayEmulator::Options options) : folder(std::move(options)) {}

bool RelayctlRig::start(bool hangUpOnClose)
{
    if (!folder.startEmulator(4) || !SetPortHangUpOnClose(device(), hangUpOnClose))
        return false;
    // Emptied last, so that received() reports only what comes after the start.
    board().clearLog();
    return true;
}

bool RelayctlRig::start(const QString &relays)
{
    if (!start())
        return false;
    folder.writeQuilletSetup(4);
    setRelays(relays);
    return true;
}

bool RelayctlRig::startLongPulse(QProcess &process, const std::function<void()> &inChild,
                                 const QString &seconds)
{
    process.setWorkingDirectory(folder.path());
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(RelayctlBinary(), {"--port", "4", "pulse", "3", seconds});
    // STATUS, RELAY3ON and its check.
    return process.waitForStarted() && board().waitForLines(3, 5000) && board().relays()[2];
}

void RelayctlRig::setRelays(const QString &row)
{
    for (int i = 0; i < row.size(); ++i)
        board().setRelay(i + 1, row[i] == QLatin1Char('1'));
}

QString RelayctlRig::relays()
{
    return board::relayRow(board().relays());
}

RelayctlResult RelayctlRig::run(const QStringList &arguments, int timeoutMs)
{
    return run(RelayctlBinary(), arguments, timeoutMs);
}

RelayctlResult RelayctlRig::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.setProcessEnvironment(environment);
    RelayctlResult result;
    result.started = std::chrono::steady_clock::now();
    QElapsedTimer took;
    took.start();
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs))
        process.kill();
    // Collects the process after a kill; when it has already ended, this returns at once.
    process.waitForFinished(1000);
    result.ms = took.elapsed();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QStringList RelayctlRig::received()
{
    RawPort port(device());
    const auto marks = [&] {
        const std::vector<std::string> texts = board().lineTexts();
        return std::count(texts.begin(), texts.end(), "MARK");
    };
    const auto before = marks();
    if (!port.isOpen() || !port.write("MARK\n"))
        return {QStringLiteral("<port not open>")};
    // Lines arrive in order, so once the count of MARK has grown, all sent earlier on the port is
    // in the log. Each turn waits 20 ms at most for one line more than now; after 2 s the answer
    // is "<no mark>".
    QElapsedTimer waited;
    waited.start();
    while (marks() == before && waited.elapsed() < 2000)
        board().waitForLines(board().lineTexts().size() + 1, 20);
    return marks() > before ? LineTexts(board()) : QStringList{QStringLiteral("<no mark>")};
}

QString StatusLines(const QString &row, const QStringList &names)
{
    QString text;
    for (int i = 0; i < row.size(); ++i) {
        const bool on = row[i] == QLatin1Char('1');
        text += QStringLiteral("%1 %2").arg(i + 1, 2).arg(on ? "on" : "off");
        // The name starts in the same column either way: "on" and 3 spaces, or "off" and 2, both
        // make 5.
        if (!names.isEmpty())
            text += (on ? QStringLiteral("   ") : QStringLiteral("  ")) + names[i];
        text += QLatin1Char('\n');
    }
    return text;
}

QStringList ChannelNames()
{
    QStringList names;
    for (int i = 1; i <= protocol::RelayCount; ++i)
        names << QStringLiteral("Channel %1").arg(i);
    return names;
}
