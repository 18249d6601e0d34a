// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "tests/support/x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Runs a program on its own Xvfb server and works it from outside through command-line tools.
// start() must come first: it learns the display number that run() and launch() put into the
// environment of the processes they start. launch() then finds the program's window, and
// clickUntil() and pixel() act on that window id. Files the program reads at start-up have to be
// written before launch(), which runs it in the scratch folder.
XSession::XSession() = default;

XSession::~XSession()
{
    // The program is ended before the server, while its display still exists. Either pointer is
    // null if its process was never created.
    for (auto *process : {m_program.get(), m_xvfb.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QString XSession::missingTools()
{
    QStringList missing;
    for (const char *tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing.isEmpty() ? QString()
                             : QStringLiteral("not installed (scripts/setup.sh installs them): ") +
                                   missing.join(QStringLiteral(", "));
}

bool XSession::start()
{
    // Xvfb writes the display it chose to a pipe: no race with servers started elsewhere.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        m_error = QStringLiteral("no pipe");
        return false;
    }
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int writeEnd = pipeEnds[1];
    // Runs in the child between fork and exec: the pipe's write end becomes descriptor 3 there,
    // the number handed to -displayfd below.
    m_xvfb->setChildProcessModifier([writeEnd] { ::dup2(writeEnd, 3); });
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ::close(pipeEnds[1]);
    QByteArray display;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    QElapsedTimer timer;
    timer.start();
    // The number may come in pieces, so only the newline shows that it is complete.
    while (!display.endsWith('\n') && timer.elapsed() < 30000) {
        if (::poll(&readable, 1, 100) > 0) {
            char buffer[32];
            const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
            // Zero is end of file. The parent has closed its own write end, so a server that exits
            // early ends the wait here instead of after 30 seconds.
            if (count <= 0)
                break;
            display.append(buffer, count);
        }
    }
    ::close(pipeEnds[0]);
    if (!display.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(display.trimmed());
    return true;
}

void XSession::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(m_folder.path()).filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool XSession::run(const QString &tool, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    // Also false when the tool could not be started at all; output is left untouched in both
    // cases.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool XSession::launch(const QString &program, const QString &title)
{
    m_program = std::make_unique<QProcess>();
    m_program->setWorkingDirectory(m_folder.path());
    m_program->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Makes Qt use X11 even where the caller's environment selects another platform, since the
    // window has to appear on the Xvfb display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    // Leaks of the X and D-Bus libraries at exit are not this test's concern.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":detect_leaks=0:strict_string_checks=0"));
    m_program->setProcessEnvironment(environment);
    m_program->start(program, {});
    if (!m_program->waitForStarted(10000)) {
        m_error = program + QStringLiteral(" did not start");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // A program that exits early ends the loop too, so its output is reported at once and not
    // after a minute.
    while (timer.elapsed() < 60000 && m_program->state() == QProcess::Running) {
        QByteArray found;
        // xdotool takes the name as a regular expression, hence the escaped title with '^' in
        // front. It lists one window id a line, and the first is kept.
        if (run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), QLatin1Char('^') + QRegularExpression::escape(title)},
                &found) &&
            !found.trimmed().isEmpty()) {
            m_window = QString::fromLatin1(found.trimmed().split('\n').first());
            return true;
        }
        QThread::msleep(100);
    }
    m_error = program + QStringLiteral(" showed no window \"") + title + QStringLiteral("\": ") +
              programOutput();
    return false;
}

QString XSession::programOutput()
{
    // Reading empties the buffer, so a second call returns only what was printed since. Error
    // output is included, as launch() merges the channels.
    return m_program ? QString::fromLocal8Bit(m_program->readAll()) : QString();
}

bool XSession::clickUntil(QPoint at, const std::function<bool(int)> &done, int tries, int waitMs)
{
    for (int i = 0; i < tries; ++i) {
        // The tool's own result is ignored: only done() decides whether the click took. With the
        // default arguments the waits add up to at most 4 x 2000 ms if done() keeps to waitMs.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                        m_window, QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
        if (done(waitMs))
            return true;
    }
    return false;
}

QColor XSession::pixel(QPoint at)
{
    QByteArray text;
    if (!run(QStringLiteral("import"),
             {QStringLiteral("-window"), m_window, QStringLiteral("-crop"),
              QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), QStringLiteral("-depth"),
              QStringLiteral("8"), QStringLiteral("txt:-")},
             &text))
        return {};
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("#([0-9A-Fa-f]{6})")).match(QString::fromLatin1(text));
    return match.hasMatch() ? QColor(QLatin1Char('#') + match.captured(1)) : QColor();
}
