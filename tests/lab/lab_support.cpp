// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "tests/lab/lab_support.h"

#include "tests/support/board_support.h"
#include "tests/support/raw_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <thread>

namespace lab {

namespace {

// Runs real lab power-control programs against a simulated board and reports what its relays did.
// A test first asks what is missing so that it can skip, then starts a board, rewrites a shipped
// example so that its commands reach the built relayctl and the board's device path, and runs
// pdudaemon, labgrid or relayctl on the result. Helpers hand failures back as text or as a
// sentinel such as -1, and leave the verdict to the caller. The daemon object keeps its process,
// port and log path together, so start has to succeed before requests make sense.
const QString python = QStringLiteral("/usr/bin/python3");

// Looks in these two directories only, not on PATH. The result is empty when neither holds the
// program, which missingTools turns into a reason to skip.
QString pdudaemonProgram()
{
    // /usr/sbin is not on every user's PATH.
    return QStandardPaths::findExecutable(
        QStringLiteral("pdudaemon"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

// Really imports the module in the interpreter that later runs pytest, so a package that is
// present but fails to import counts as missing too. A probe that hangs for 60 s, crashes or
// cannot start gives false.
bool pythonHas(const QString &module)
{
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

int freeLocalPort()
{
    // Port 0 lets the system pick a free port. The server is destroyed on return, which releases
    // the port for the daemon but also leaves a gap in which another process can take it;
    // Pdudaemon::start retries for that reason.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QFile file(path);
    // A short write counts as a failure, as does a failed open.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
        return true;
    *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
    return false;
}

} // namespace

QString substitutedExample(const QString &name, const QList<Substitution> &substitutions,
                           QString *error)
{
    QFile file(QStringLiteral(RELAY_LAB_EXAMPLES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + file.fileName();
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // The substitutions run in list order, each on the text the earlier ones left. A longer text
    // that contains a shorter one must therefore come first: a device path with its baud option
    // has to be replaced before the bare path is. Every occurrence is replaced.
    for (const Substitution &s : substitutions) {
        // A text that is not found is an error, because the example would otherwise keep a shipped
        // path or rate and the test would run against the wrong thing.
        if (!text.contains(s.from)) {
            *error = name + QStringLiteral(" no longer holds \"") + s.from + QLatin1Char('"');
            return {};
        }
        text.replace(s.from, s.to);
    }
    return text;
}

QString writeSubstituted(const QString &folder, const QString &name,
                         const QList<Substitution> &substitutions, QString *error)
{
    const QString text = substitutedExample(name, substitutions, error);
    // Nothing is written when a substitution failed; error already says which one.
    if (text.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(name);
    return writeFile(path, text.toUtf8(), error) ? path : QString();
}

QString relayctlFile()
{
    return board::programFile(QStringLiteral("relayctl"));
}

QList<Substitution> relayctlSubstitutions(const QString &shippedDevice, const std::string &device,
                                          const QString &baud)
{
    // All three texts must occur in the example, or substitutedExample refuses it. At 9600 baud
    // the last pair replaces the text with itself and so only checks that it is there.
    return {{QStringLiteral("/usr/bin/relayctl"), relayctlFile()},
            {shippedDevice, QString::fromStdString(device)},
            {QStringLiteral("--baud 9600"), QStringLiteral("--baud ") + baud}};
}

int runRelayctl(const std::string &device, const QString &baud, const QStringList &arguments,
                QByteArray *output, int timeoutMs)
{
    QProcess relayctl;
    // Error messages and normal output land in the one buffer the caller prints when a check
    // fails.
    relayctl.setProcessChannelMode(QProcess::MergedChannels);
    relayctl.start(relayctlFile(),
                   QStringList{QStringLiteral("--port"), QString::fromStdString(device),
                               QStringLiteral("--baud"), baud} +
                       arguments);
    const bool ended = relayctl.waitForFinished(timeoutMs);
    if (!ended)
        relayctl.kill();
    // After a kill this collects the ended process, so that output holds all it printed. After a
    // normal end it returns at once.
    relayctl.waitForFinished(10000);
    *output = relayctl.readAll();
    // A crash gives -1 as well as a timeout or a failed start, so -1 never stands for an exit code
    // relayctl chose.
    return ended && relayctl.exitStatus() == QProcess::NormalExit ? relayctl.exitCode() : -1;
}

QString missingRelayctl()
{
    if (QFileInfo(relayctlFile()).isExecutable())
        return {};
    return relayctlFile() + QStringLiteral(" is not built (cmake --build build --target relayctl)");
}

QString missingTools(int needs)
{
    // The cheap checks come first; the labgrid ones each start an interpreter. The first thing
    // missing is the one reported. needs is a set of bits, so NeedsLabgrid | NeedsPdudaemon (3)
    // asks for both.
    if (QString missing = board::missingAvrTools(); !missing.isEmpty())
        return missing;
    if (!QFileInfo::exists(python))
        return python + QStringLiteral(" is not installed");
    if ((needs & NeedsPdudaemon) && pdudaemonProgram().isEmpty())
        return QStringLiteral("pdudaemon is not installed (scripts/lib/packages/lab.list)");
    if ((needs & NeedsLabgrid) && (!pythonHas(QStringLiteral("labgrid.pytestplugin")) ||
                                   !pythonHas(QStringLiteral("pytest"))))
        return QStringLiteral("labgrid or pytest is not installed for /usr/bin/python3 "
                              "(scripts/lib/packages/lab.list)");
    return {};
}

std::unique_ptr<SimulatedUno> startBoard(const QString &firmware, QString *error)
{
    SimulatedUno::Options options;
    options.firmware = board::firmwareFile(firmware).toStdString();
    options.realtime = true;
    auto uno = std::make_unique<SimulatedUno>(options);
    if (!uno->start()) {
        *error = QString::fromStdString(uno->error());
        return nullptr;
    }
    // A lab's board has long been plugged in and used: booted, with HUPCL clear, so that the
    // engines' first relayctl finds it answering. The first open's reset is waited out here,
    // on the board's own clock: relayctl's wait is sized for a real Uno, and the simulation
    // may run slower than one on a loaded machine or under a sanitizer.
    RawPort port(uno->devicePath());
    // The order matters and the short circuit keeps it: open the port, wait until the firmware
    // answers, and only then clear hang-up on close.
    if (!port.isOpen() || !board::waitUntilAnswering(port, *board::simulatedBoard(*uno)) ||
        !port.setHangUpOnClose(false)) {
        *error = QStringLiteral("the simulated Uno did not answer after its first open");
        return nullptr;
    }
    return uno;
}

QString edgeSummary(const std::vector<SimulatedUno::RelayEdge> &edges)
{
    QStringList relays;
    // Grouping by relay drops the order between relays but keeps it within one. The edges 3 on, 10
    // on, 3 off give "3: on off, 10: on". A relay without edges is left out, so no edges at all
    // give an empty text.
    for (int relay = 1; relay <= 10; ++relay) {
        QString row;
        for (const auto &edge : edges)
            if (edge.relay == relay)
                row += edge.on ? QStringLiteral(" on") : QStringLiteral(" off");
        if (!row.isEmpty())
            relays << QString::number(relay) + QLatin1Char(':') + row;
    }
    return relays.join(QStringLiteral(", "));
}

double msBetween(const std::vector<SimulatedUno::RelayEdge> &edges, int relay, int first,
                 int second)
{
    // first and second count this relay's own edges from 0, not positions in the whole list. For a
    // relay that went on, off, on, off, the pair 1 and 2 measures the time it was off in between.
    std::vector<SimulatedUno::Clock::time_point> times;
    for (const auto &edge : edges)
        if (edge.relay == relay)
            times.push_back(edge.wall);
    // Too few edges give -1, which fails a caller's "at least so many ms" check instead of reading
    // past the end.
    if (first < 0 || second >= int(times.size()) || first > second)
        return -1;
    return std::chrono::duration<double, std::milli>(times[std::size_t(second)] -
                                                     times[std::size_t(first)])
        .count();
}

Pdudaemon::~Pdudaemon()
{
    // The log path is set just before the first launch attempt, so an empty one means that no
    // process was ever started.
    if (m_logFile.isEmpty())
        return;
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM first, to let the daemon end in order; it is killed only when it is still there
        // after 10 s.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Read after the process has ended, so that its last lines are in m_log for the message below.
    log();
    if (QTest::currentTestFailed())
        qInfo("pdudaemon's log:\n%s", m_log.constData());
}

QByteArray Pdudaemon::log()
{
    QFile file(m_logFile);
    // When the file cannot be opened, the text from the last successful read is returned.
    if (file.open(QIODevice::ReadOnly))
        m_log = file.readAll();
    return m_log;
}

QString Pdudaemon::start(const QString &folder, const QString &example,
                         const QList<Substitution> &commands)
{
    QString error;
    const QString text = substitutedExample(example, commands, &error);
    if (text.isEmpty())
        return error;
    QJsonParseError parseError;
    QJsonDocument config = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Also catches valid JSON whose top level is an array, since the daemon section is looked up
    // in an object.
    if (!config.isObject())
        return example + QStringLiteral(" is not JSON: ") + parseError.errorString();
    const QString configFile = QDir(folder).filePath(example);
    m_logFile = configFile + QStringLiteral(".log");

    // A port free when asked may be taken before pdudaemon binds it: then another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLocalPort();
        // Each attempt starts again from the parsed example and changes only the host and port;
        // other keys of the daemon section stay as shipped.
        QJsonObject root = config.object();
        QJsonObject daemon = root.value(QStringLiteral("daemon")).toObject();
        daemon.insert(QStringLiteral("hostname"), QStringLiteral("127.0.0.1"));
        daemon.insert(QStringLiteral("port"), m_port);
        root.insert(QStringLiteral("daemon"), daemon);
        if (!writeFile(configFile, QJsonDocument(root).toJson(), &error))
            return error;
        error = startOnce(configFile);
        // Only a port that was taken is worth another attempt. Any other failure, like success
        // with its empty text, goes back at once. QProcess truncates the output file at each
        // start, so the log searched here is that of the latest attempt.
        if (error.isEmpty() || !log().contains("address already in use"))
            return error;
    }
    return error;
}

Listening AwaitListening(QProcess &process, int port, int timeoutMs, int probeMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A fresh socket for each attempt, since a refused one has to connect anew. The deadline
        // is tested only between attempts, so the wait can run over by about probeMs plus 20 ms.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (probe.waitForConnected(probeMs))
            return Listening::Yes;
        // The state is tested first because waitForFinished returns false for a process that has
        // already ended. The 20 ms wait doubles as the pause between attempts when the port
        // refuses at once.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            return Listening::Ended;
    }
    return Listening::TimedOut;
}

QString Pdudaemon::startOnce(const QString &configFile)
{
    // Into a file: a pipe nobody reads while a test waits for an answer would stop pdudaemon
    // at its next log line. The commands it runs write there too.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_logFile);
    m_process.start(pdudaemonProgram(), {QStringLiteral("--conf"), configFile,
                                         QStringLiteral("--logfile"), QStringLiteral("-")});
    if (!m_process.waitForStarted(30000))
        return QStringLiteral("pdudaemon did not start: ") + m_process.errorString();
    // Listening once a connection is taken; python's start-up takes a second or more.
    switch (AwaitListening(m_process, m_port, 60000, 1000)) {
    case Listening::Yes:
        return {};
    case Listening::Ended:
        return QStringLiteral("pdudaemon ended before it listened:\n") + QString::fromUtf8(log());
    case Listening::TimedOut:
        break;
    }
    return QStringLiteral("pdudaemon did not listen within 60 s");
}

Pdudaemon::Reply Pdudaemon::get(const QString &pathAndQuery, int timeoutMs) const
{
    Reply reply;
    QElapsedTimer clock;
    clock.start();
    // One deadline covers connecting and reading, so a slow connection leaves less time for the
    // answer.
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        reply.error = QStringLiteral("no connection: ") + socket.errorString();
        return reply;
    }
    // HTTP/1.0: the answer ends when the server closes the connection.
    socket.write("GET " + pathAndQuery.toLatin1() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // At least 1 ms, in case the deadline passes between the loop's test and this call.
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        answer += socket.readAll();
    }
    // The server may close before the loop reads its last bytes, or before the loop runs at all;
    // what is still buffered is taken here.
    answer += socket.readAll();
    reply.ms = double(clock.nsecsElapsed()) / 1e6;
    // Still connected means the deadline ended the loop, so the answer may be cut short and is not
    // parsed.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        reply.error = QStringLiteral("no whole answer within %1 ms").arg(timeoutMs);
        return reply;
    }
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    // "HTTP/1.0 200 OK" splits into three parts, and the second becomes the status. The body
    // starts 4 bytes after headerEnd, past the blank line's "\r\n\r\n".
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    if (headerEnd < 0 || statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/")) {
        reply.error = QStringLiteral("not an HTTP answer: ") + QString::fromLatin1(answer);
        return reply;
    }
    reply.status = statusLine[1].toInt();
    reply.body = answer.mid(headerEnd + 4);
    return reply;
}

ScriptRun FinishScript(QProcess &process, int timeoutMs)
{
    ScriptRun run;
    // A script that never started also comes this way. exitCode keeps its -1 here, and the output
    // gathered so far is still returned to explain the failure.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(10000);
        run.output = process.readAll();
        return run;
    }
    run.output = process.readAll();
    // After a crash exitCode stays -1, so it cannot be mistaken for a test result.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

ScriptRun runLabgrid(const QString &folder, const QString &environment, const QStringList &steps,
                     int timeoutMs)
{
    QProcess pytest;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The steps reach the Python test through the environment as one text, for example
    // "on,cycle,off".
    env.insert(QStringLiteral("RELAY_LAB_STEPS"), steps.join(QLatin1Char(',')));
    // Keeps Python from writing compiled files beside the test script in the source tree.
    env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    pytest.setProcessEnvironment(env);
    pytest.setWorkingDirectory(folder);
    pytest.setProcessChannelMode(QProcess::MergedChannels);
    // No cache and no configuration file from around the source tree: only what is given.
    pytest.start(python, {QStringLiteral("-m"), QStringLiteral("pytest"), QStringLiteral("-p"),
                          QStringLiteral("no:cacheprovider"), QStringLiteral("-c"),
                          QStringLiteral("/dev/null"), QStringLiteral("--rootdir"), folder,
                          QStringLiteral("-q"), QStringLiteral("--lg-env"), environment,
                          QStringLiteral(RELAY_LAB_TESTS "/test_power.py")});
    return FinishScript(pytest, timeoutMs);
}

} // namespace lab
