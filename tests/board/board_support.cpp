// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "board_support.h"

#include "relay_emulator.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace board {

// Gives the board tests their common ground: paths to the built files, one Board interface over
// either the emulator or the simulated Uno, a raw serial Port, and a table of protocol cases with
// the code that runs them. runProtocolCase waits until the board sees the port closed, opens it,
// waits for STATUS to be answered, sends the steps and then compares both the bytes received and
// the relay states. Time limits run on the wall clock, while silence on the line is measured on
// the board's own clock. Helpers that can fail with a reason return it as text, and an empty
// string means success.
QString firmwareFile(const QString &name, const QString &suffix)
{
    return QStringLiteral(RELAY_FIRMWARE_DIR "/") + name + suffix;
}

QString bootloaderFile()
{
    return QStringLiteral(RELAY_OPTIBOOT_HEX);
}

QString programFile(const QString &name)
{
    return QStringLiteral(RELAY_PROGRAM_DIR "/") + name;
}

// Collects everything that is absent instead of stopping at the first, so one message names it
// all. An empty string means that all of it was found.
QString missingAvrTools()
{
    QStringList missing;
    for (const char *name : {"relay-controller", "relay-controller-115200", "relay-controller-slow",
                             "relay-controller-no-relay10"})
        if (!QFileInfo::exists(firmwareFile(QString::fromLatin1(name))))
            missing << QString::fromLatin1(name);
    if (!QFileInfo::exists(bootloaderFile()))
        missing << QStringLiteral("optiboot");
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        missing << QStringLiteral("avrdude");
    if (missing.isEmpty())
        return {};
    return QStringLiteral(
               "not built or installed (gcc-avr, avr-libc, arduino-core-avr, avrdude): ") +
           missing.join(QStringLiteral(", "));
}

namespace {

// Owns its emulator, which therefore lives exactly as long as this board.
class EmulatorBoard : public Board
{
public:
    explicit EmulatorBoard(std::unique_ptr<RelayEmulator> emulator)
        : m_emulator(std::move(emulator))
    {
    }
    QString name() const override { return QStringLiteral("emulator"); }
    std::string devicePath() const override { return m_emulator->devicePath(); }
    Relays relays() const override { return m_emulator->relays(); }
    bool waitClosed(int timeoutMs) const override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_emulator->slaveOpen() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Asked afresh after the loop, so a close seen at the very end of the wait still counts as
        // closed.
        return !m_emulator->slaveOpen();
    }
    // This board runs in real time, so its clock is the wall clock. Only differences between two
    // readings mean anything.
    double nowMs() const override
    {
        return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    }

private:
    std::unique_ptr<RelayEmulator> m_emulator;
};

// Holds only a reference: the SimulatedUno must outlive this board.
class SimulatedBoard : public Board
{
public:
    explicit SimulatedBoard(SimulatedUno &uno) : m_uno(uno) {}
    QString name() const override { return QStringLiteral("simulated Uno"); }
    std::string devicePath() const override { return m_uno.devicePath(); }
    Relays relays() const override { return m_uno.relays(); }
    bool waitClosed(int timeoutMs) const override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_uno.portOpen() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return !m_uno.portOpen();
    }
    // Simulated time, which need not keep pace with the wall clock: 0.25 simulated seconds read as
    // 250 ms however long they took to compute.
    double nowMs() const override { return m_uno.simulatedSeconds() * 1000; }

private:
    SimulatedUno &m_uno;
};

} // namespace

std::unique_ptr<Board> emulatorBoard(std::unique_ptr<RelayEmulator> emulator)
{
    return std::make_unique<EmulatorBoard>(std::move(emulator));
}

std::unique_ptr<Board> simulatedBoard(SimulatedUno &uno)
{
    return std::make_unique<SimulatedBoard>(uno);
}

// O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_CLOEXEC keeps the
// descriptor out of programs the test starts. O_NONBLOCK makes reads and writes return at once,
// which is why the methods below wait with poll.
Port::Port(const std::string &path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
    termios settings{};
    // Raw mode turns off echo and the translation of CR and LF; without it the byte-for-byte
    // comparison of answers would not hold.
    if (m_fd >= 0 && ::tcgetattr(m_fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
}

Port::~Port()
{
    close();
}

void Port::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the port closed, so that the destructor after an explicit close does not close a
    // descriptor number that may have been reused since.
    m_fd = -1;
}

// Returns true only when every byte was accepted; empty input is true without touching the port.
// One call may take only part of the data, so done marks where the next one resumes.
bool Port::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (count > 0) {
            done += count;
        } else if (count < 0 && errno == EAGAIN) {
            // The output buffer is full: wait up to a second for room, then try again. The second
            // applies to each stall, not to the whole write.
            pollfd writable{m_fd, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Returns whatever has arrived when enough is satisfied, the time is up or a read yields nothing,
// so the caller must check the content itself. The predicate is asked before the first read, with
// an empty array.
QByteArray Port::readUntil(const std::function<bool(const QByteArray &)> &enough, int timeoutMs)
{
    QByteArray all;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!enough(all)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable{m_fd, POLLIN, 0};
        // The cast above drops fractions: 3.7 ms left becomes 3, and the added one makes poll wait
        // 4, so it does not wake just short of the deadline. A timeout goes back to the loop,
        // which does the final check.
        if (::poll(&readable, 1, int(left) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        all.append(buffer, count);
    }
    return all;
}

// The predicate never holds, so this collects for the whole period unless a read ends it early.
QByteArray Port::readFor(int ms)
{
    return readUntil([](const QByteArray &) { return false; }, ms);
}

// Repeats STATUS until a reply shows that the firmware is listening, then drains the line so that
// late replies to earlier attempts cannot be taken for answers to the test. False means that a
// write failed or the time ran out.
bool waitUntilAnswering(Port &port, const Board &board, int timeoutMs)
{
    // A STATUS round trip takes 25 ms at 9600 baud; what takes longer was lost in the boot.
    constexpr double answerMs = 100;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // What arrives until the board's clock has moved on by ms with nothing more coming.
    auto readUntilQuiet = [&](double ms, bool stopAtReply) {
        QByteArray got;
        double quietFrom = board.nowMs();
        // The silence is counted on the board's clock, so a simulation slower than real time still
        // gets its full span to answer; the wall clock only bounds the total wait.
        while (board.nowMs() < quietFrom + ms && Clock::now() < deadline) {
            const QByteArray more = port.readFor(5);
            if (!more.isEmpty()) {
                got += more;
                // Each arrival restarts the silence: with 100 ms wanted and bytes arriving at 90
                // ms, the wait runs to 190 ms.
                quietFrom = board.nowMs();
            }
            // Stops as soon as the start of a reply is seen; the rest of that line may still be on
            // its way and is left to the draining call.
            if (stopAtReply && got.contains("st="))
                break;
        }
        return got;
    };
    while (Clock::now() < deadline) {
        if (!port.write("STATUS\n"))
            return false;
        if (readUntilQuiet(answerMs, true).contains("st=")) {
            readUntilQuiet(answerMs, false);
            // If the deadline cut the draining short, the line may not be quiet yet, so that
            // counts as failure although a reply came.
            return Clock::now() < deadline;
        }
    }
    return false;
}

// Relay 1 is the leftmost character: relays 2 and 9 on give "0100000010".
QString relayRow(const Relays &relays)
{
    QString row;
    for (bool on : relays)
        row += on ? QLatin1Char('1') : QLatin1Char('0');
    return row;
}

// The reverse of relayRow. Any character but '1' means off, a short row leaves the remaining
// relays off, and characters past the tenth are ignored.
Relays relaysFromRow(const QString &row)
{
    Relays relays{};
    for (int i = 0; i < 10 && i < row.size(); ++i)
        relays[std::size_t(i)] = row[i] == QLatin1Char('1');
    return relays;
}

// Each row gives a name, bytes to send before the board is known to answer, the steps written one
// at a time, the replies those steps must cause, and the relays expected at the end. The closing
// STATUS that runProtocolCase adds is not part of the listed replies.
QList<ProtocolCase> protocolCases()
{
    QList<ProtocolCase> cases;
    auto add = [&](const char *name, QByteArray duringBoot, QList<QByteArray> steps,
                   QByteArray answers, const char *relays) {
        cases.append(
            {QString::fromLatin1(name), duringBoot, steps, answers, QString::fromLatin1(relays)});
    };
    QByteArray allOnQuillet, allOffQuillet, allOnBrenlowForm;
    for (int n = 1; n <= 10; ++n) {
        allOnQuillet += "RELAY" + QByteArray::number(n) + "ON\n";
        allOffQuillet += "RELAY" + QByteArray::number(n) + "OFF\n";
        // Padding to two digits gives "RELAY 01 ON" up to "RELAY 10 ON".
        allOnBrenlowForm += "RELAY " + QByteArray::number(n).rightJustified(2, '0') + " ON\n";
    }

    add("Brenlow's ON", {}, {"RELAY 01 ON\n"}, {}, "1000000000");
    add("Brenlow's ON then OFF", {}, {"RELAY 01 ON\n", "RELAY 01 OFF\n"}, {}, "0000000000");
    add("two-digit form for every relay", {}, {allOnBrenlowForm}, {}, "1111111111");
    add("RELAY 10 OFF", {}, {allOnBrenlowForm, "RELAY 10 OFF\n"}, {}, "1111111110");
    add("both forms for relay 1", {},
        {"RELAY1ON\n", "RELAY 01 OFF\n", "RELAY 01 ON\n", "RELAY1OFF\n"}, {}, "0000000000");
    add("Quillet's ON for every relay", {}, {allOnQuillet}, {}, "1111111111");
    add("Quillet's ALL OFF", {}, {allOnQuillet, allOffQuillet}, {}, "0000000000");
    add("RELAY10ON", {}, {"RELAY10ON\n"}, {}, "0000000001");
    add("RELAY10OFF leaves relay 1", {}, {"RELAY1ON\nRELAY10ON\n", "RELAY10OFF\n"}, {},
        "1000000000");
    add("ON twice, OFF twice", {}, {"RELAY7ON\nRELAY7ON\n", "RELAY3OFF\nRELAY3OFF\n"}, {},
        "0000001000");
    add("STATUS", {}, {"RELAY2ON\nRELAY9ON\nSTATUS\n"}, "st=0100000010\r\n", "0100000010");
    add("STATUS twice at once", {}, {"RELAY4ON\nSTATUS\nSTATUS\n"},
        "st=0001000000\r\nst=0001000000\r\n", "0001000000");
    add("CR LF", {}, {"RELAY5ON\r\n", "STATUS\r\n", "RELAY 01 ON\r\n"}, "st=0000100000\r\n",
        "1000100000");
    add("a CR anywhere is ignored", {}, {"REL\rAY6ON\n", "\rSTATUS\r\r\n"}, "st=0000010000\r\n",
        "0000010000");
    add("a line in pieces", {}, {"REL", "AY8O", "N\nSTA", "TUS\n"}, "st=0000000100\r\n",
        "0000000100");
    // The length is passed explicitly because the first byte is zero, which would otherwise end
    // the string before it began. The valid command at the end shows that the board still obeys
    // after the garbage.
    add("garbage is dropped", {},
        {"hello\n", QByteArray("\x00\x01\xff\xfe\x7f\n", 6), "\n\n", "ON\n", "RELAY\n",
         "RELAY2ON\n"},
        {}, "0100000000");
    // No relay may come on, so a single line wrongly accepted as an ON command shows up in the
    // final row.
    add("near misses are dropped", {},
        {"RELAY11ON\n",   "RELAY0ON\n",  "RELAY00ON\n",    "RELAY 1 ON\n",  "RELAY01ON\n",
         "RELAY 1ON\n",   "RELAY1 ON\n", "RELAY 001 ON\n", "RELAY 11 ON\n", "relay3on\n",
         "RELAY3On\n",    "RELAY3ONN\n", "XRELAY3ON\n",    " RELAY3ON\n",   "RELAY3ON \n",
         "RELAY3OFFON\n", "RELAY-3ON\n", "status\n",       "STATUS \n",     " STATUS\n",
         "STAT US\n"},
        {}, "0000000000");
    // The last step is a normal command, so relay 5 alone being on shows both that the long lines
    // were discarded and that reading recovered after them.
    add("an over-long line is dropped whole", {},
        {"RELAY2ON" + QByteArray(100, 'X') + "\n", QByteArray(100, 'A') + "RELAY3ON\n",
         "RELAY" + QByteArray(60, ' ') + "4ON\n", "RELAY 10 OFF \n", "RELAY5ON\n"},
        {}, "0000100000");
    add("an over-long line in one write with the next", {},
        {QByteArray(300, 'Z') + "\nRELAY6ON\nSTATUS\n"}, "st=0000010000\r\n", "0000010000");
    add("commands during boot are not obeyed", "RELAY7ON\nRELAY 01 ON\n", {"STATUS\n"},
        "st=0000000000\r\n", "0000000000");
    add("a line begun during boot does not join the next", "RELAY", {"8ON\n", "STATUS\n"},
        "st=0000000000\r\n", "0000000000");
    return cases;
}

// Runs one case on a newly opened port and returns an empty string when it passes, otherwise what
// went wrong.
QString runProtocolCase(Board &board, const ProtocolCase &testCase)
{
    // A board that has not yet noticed the previous close would not see the coming open as a new
    // one.
    if (!board.waitClosed(5000))
        return QStringLiteral("the board still sees the port open from before");
    Port port(board.devicePath());
    if (!port.isOpen())
        return QStringLiteral("cannot open ") + QString::fromStdString(board.devicePath());
    // Sent straight after the open, before any sign that the firmware is listening.
    if (!testCase.duringBoot.isEmpty())
        port.write(testCase.duringBoot);
    if (!waitUntilAnswering(port, board))
        return QStringLiteral("no answer to STATUS after the reset");

    for (const QByteArray &step : testCase.steps) {
        if (!port.write(step))
            return QStringLiteral("cannot write");
        // The pause lets each step reach the board as a separate piece, which the case with a line
        // split over several writes depends on.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Answers come in order: once the final STATUS is answered, every step has been handled.
    port.write("STATUS\n");
    const QByteArray expected = testCase.answers + "st=" + testCase.relays.toLatin1() + "\r\n";
    // Counts the listed replies plus the closing one: the case "STATUS" lists one, so two are
    // awaited. The check for a final CR LF below keeps the read from stopping inside the last
    // reply.
    const int replies = int(expected.count("st="));
    QByteArray got = port.readUntil(
        [&](const QByteArray &all) { return all.count("st=") >= replies && all.endsWith("\r\n"); },
        5000);
    got += port.readFor(30); // anything more would be wrong
    // Read only after the closing reply, when the steps have taken effect, and while the port is
    // still open.
    const QString pins = relayRow(board.relays());
    port.close();

    // Both comparisons are always made, so one result can report wrong bytes and wrong relays
    // together. Percent encoding makes control characters visible, with CR LF as %0D%0A, while
    // spaces and equals signs stay readable.
    QStringList wrong;
    if (got != expected)
        wrong << QStringLiteral("answered %1, wanted %2")
                     .arg(QString::fromLatin1(got.toPercentEncoding(" =")),
                          QString::fromLatin1(expected.toPercentEncoding(" =")));
    if (pins != testCase.relays)
        wrong << QStringLiteral("relays %1, wanted %2").arg(pins, testCase.relays);
    return wrong.join(QStringLiteral("; "));
}

} // namespace board
