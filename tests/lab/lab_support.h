// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "simulator/simulated_uno.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lab {

// One text replaced by another in a shipped example: its paths, port and rate by the test's.
struct Substitution {
    QString from;
    QString to;
};

// The shipped example (docs/lab/<name>) with every substitution made; empty with error set
// when a substitution finds nothing to replace (the example has changed under the test).
QString substitutedExample(const QString &name, const QList<Substitution> &substitutions,
                           QString *error);
// The same, written to folder/<name>; the new file's path, or empty with error set.
QString writeSubstituted(const QString &folder, const QString &name,
                         const QList<Substitution> &substitutions, QString *error);

// The build's relayctl, and the substitutions that point an example at it, at device and at
// the rate of the firmware build (e.g. "relay-controller-115200").
QString relayctlFile();
QList<Substitution> relayctlSubstitutions(const QString &shippedDevice, const std::string &device,
                                          const QString &baud);

// Runs the build's relayctl on device at baud with the arguments: its exit code (-1 when it
// did not end within timeoutMs), what it printed in output.
int runRelayctl(const std::string &device, const QString &baud, const QStringList &arguments,
                QByteArray *output, int timeoutMs = 60000);
// Empty when the build made relayctl; else what to build.
QString missingRelayctl();
// What a lab test needs beyond the firmware builds and the simulated Uno.
enum Need { NeedsPdudaemon = 1, NeedsLabgrid = 2 };
// Empty when the firmware builds and what needs names are all there (Debian's pdudaemon;
// labgrid with pytest); else why the test cannot run here, to skip it.
QString missingTools(int needs);

// The firmware on a simulated Uno held to the wall clock, as relayctl meets a real board in a
// lab: booted, and left so that the next open does not reset it.
std::unique_ptr<SimulatedUno> startBoard(const QString &firmware, QString *error);
// Every relay that changed and how, relay 1 first: "3: on off, 10: on".
QString edgeSummary(const std::vector<SimulatedUno::RelayEdge> &edges);
// Milliseconds of wall time from edge first to edge second of the list.
double msBetween(const std::vector<SimulatedUno::RelayEdge> &edges, int relay, int first,
                 int second);

// How a server process came up on a loopback port.
enum class Listening { Yes, Ended, TimedOut };
// Probes the loopback port (each connection attempt given probeMs) until something accepts,
// the process ends, or timeoutMs passes.
Listening AwaitListening(QProcess &process, int port, int timeoutMs, int probeMs);

// Debian's pdudaemon with its HTTP listener on a local port free at the time it starts, on
// a shipped configuration whose PDU commands get the substitutions; ended with SIGTERM.
class Pdudaemon
{
public:
    ~Pdudaemon();

    // Empty once it listens; else what went wrong (with its log).
    QString start(const QString &folder, const QString &example,
                  const QList<Substitution> &commands);
    int port() const { return m_port; }
    // What it wrote so far (it logs every request and every command it ran).
    QByteArray log();

    struct Reply {
        int status = 0; // 0: no answer; error says why
        QByteArray body;
        QString error;
        double ms = 0; // from the request to the whole answer
    };
    // GET of path and query (e.g. "/power/control/on?hostname=relay-controller&port=3").
    // pdudaemon answers once the commands it ran have ended.
    Reply get(const QString &pathAndQuery, int timeoutMs = 60000) const;

private:
    QString startOnce(const QString &configFile);

    QProcess m_process;
    QString m_logFile;
    QByteArray m_log;
    int m_port = 0;
};

// What a script a test ran printed (its channels merged) and how it ended.
struct ScriptRun {
    int exitCode = -1; // -1: it did not end in time, did not start or crashed
    QByteArray output;
};
// Waits for a started script to end, killed once timeoutMs have passed.
ScriptRun FinishScript(QProcess &process, int timeoutMs);

// Runs labgrid's pytest plugin on an environment file: the steps (PowerProtocol's on, off,
// cycle) one after the other in the target's power driver.
ScriptRun runLabgrid(const QString &folder, const QString &environment, const QStringList &steps,
                     int timeoutMs = 120000);

} // namespace lab
