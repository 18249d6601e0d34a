// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "tests/support/board_support.h"

#include "emulator/relay_emulator.h"
#include "link/link_timing.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <thread>

namespace board {

// Puts the emulator and the simulated Uno behind one Board interface and drives the controller's
// line protocol over a raw port against either. Two clocks are at work: Clock bounds how long a
// test may wait, while Board::nowMs() tells whether the board itself has had time to answer. After
// opening a port, the helpers go through waitUntilAnswering before they send anything they expect
// to be obeyed. protocolCases() supplies the table and runProtocolCase() plays one row of it,
// first waiting until the board has seen the previous port closed, so that its own open counts as
// a new one.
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

QString missingAvrTools()
{
    // Gathers every gap instead of stopping at the first, so one message names all there is to
    // install or build. Only the .elf of each firmware is looked for, as that is firmwareFile's
    // default suffix.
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

// Owns its emulator, which therefore lives exactly as long as this board does.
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
        // Polls every 2 ms. The state is read once more after the loop, so a close seen just as
        // the time runs out still counts.
        while (m_emulator->slaveOpen() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return !m_emulator->slaveOpen();
    }
    double nowMs() const override
    {
        // The steady clock's epoch is arbitrary, so only differences between two readings mean
        // anything.
        return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    }
    int opens() const override { return m_emulator->opens(); }
    int resets() const override { return m_emulator->resets(); }
    std::vector<BoardPort::Open> openRecord() const override { return m_emulator->openRecord(); }

private:
    std::unique_ptr<RelayEmulator> m_emulator;
};

// Only borrows the Uno: the caller keeps it alive for as long as the board is used. Its clock is
// simulated time, so waits measured with nowMs() stretch with a slow simulation, while waitClosed
// still counts wall time.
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
    double nowMs() const override { return m_uno.simulatedSeconds() * 1000; }
    int opens() const override { return m_uno.opens(); }
    int resets() const override { return m_uno.resets(); }
    std::vector<BoardPort::Open> openRecord() const override { return m_uno.openRecord(); }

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

bool waitUntilAnswering(RawPort &port, const Board &board, int timeoutMs)
{
    // A STATUS round trip takes 25 ms at 9600 baud; what takes longer was lost in the boot.
    constexpr double answerMs = 100;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // What arrives until the board's clock has moved on by ms with nothing more coming.
    auto readUntilQuiet = [&](double ms, bool stopAtReply) {
        QByteArray got;
        // The quiet span starts again with each arrival: with ms at 100, bytes at 40 and at 90
        // keep the loop reading until 190 on the board's clock.
        double quietFrom = board.nowMs();
        // The wall clock deadline is checked as well, because the board's clock may run slowly and
        // could not end the loop in time by itself.
        while (board.nowMs() < quietFrom + ms && Clock::now() < deadline) {
            const QByteArray more = port.readFor(5);
            if (!more.isEmpty()) {
                got += more;
                quietFrom = board.nowMs();
            }
            // Looks in all that was gathered, not just in the latest piece, since the marker may
            // arrive split over two reads.
            if (stopAtReply && got.contains(bytes(protocol::ReplyMarker)))
                break;
        }
        return got;
    };
    while (Clock::now() < deadline) {
        if (!port.write(statusRequestLine()))
            return false;
        if (readUntilQuiet(answerMs, true).contains(bytes(protocol::ReplyMarker))) {
            // The marker is only part of a reply. This takes in the rest, and any late reply to an
            // earlier request, so that the caller's next read starts on an empty line.
            readUntilQuiet(answerMs, false);
            // The draining above also stops at the deadline, when the line may not be quiet yet,
            // so a reply alone is not enough for true.
            return Clock::now() < deadline;
        }
    }
    return false;
}

int simulatedBootMs()
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines the macro under AddressSanitizer. 500 simulated ms fit into the programs' 3 s as
    // long as the chip runs faster than a sixth of real time.
    return 500;
#else
    return int(UnoBootMs);
#endif
}

double msToFirstByteAfterLastOpen(const std::vector<BoardPort::Open> &record)
{
    // The empty check comes first because back() on an empty vector is undefined.
    if (record.empty() || !record.back().firstByte)
        return -1;
    const BoardPort::Open &last = record.back();
    qInfo("first byte %.1f ms after the last open was seen (%.1f ms after the look before it)",
          std::chrono::duration<double, std::milli>(*last.firstByte - last.seen).count(),
          std::chrono::duration<double, std::milli>(*last.firstByte - last.after).count());
    // For a look at 1000 ms, the open seen at 1010 and the first byte at 4012, this returns 3012,
    // while the log shows 3002 as well.
    return std::chrono::duration<double, std::milli>(*last.firstByte - last.after).count();
}

QString leaveRelaysOnWithoutReset(Board &board, const Relays &on)
{
    RawPort port(board.devicePath());
    if (!port.isOpen() || !waitUntilAnswering(port, board))
        return QStringLiteral("the board does not answer");
    QByteArray commands;
    // Sends ON lines only. Relays that are not asked for get no OFF; the status comparison below
    // catches any that are on.
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        if (on[std::size_t(relay - 1)])
            commands += twoDigitLine(relay, true);
    // STATUS goes out behind the commands in one write, so its reply shows the relays after all of
    // them. It must match byte for byte.
    if (!port.write(commands + statusRequestLine()) ||
        port.readUntil(bytes(protocol::ReplyEnd), 5000) != statusReply(on))
        return QStringLiteral("the relays did not switch on");
    // Must come before the close: HUPCL acts when the port is closed, by dropping the modem lines.
    if (!port.setHangUpOnClose(false))
        return QStringLiteral("cannot clear HUPCL");
    // Closed by hand, since the destructor would run only after the wait below, which needs the
    // port closed.
    port.close();
    if (!board.waitClosed(5000))
        return QStringLiteral("the board does not see the port closed");
    return {};
}

namespace {

SimulatedUno::Options QuickBoot(const QString &firmware)
{
    SimulatedUno::Options options;
    options.firmware = firmwareFile(firmware).toStdString();
    options.bootDropMs = 100;
    return options;
}

} // namespace

AnsweringUno::AnsweringUno(const QString &firmware) : uno(QuickBoot(firmware))
{
    // When the start fails, port stays null, so a test has to look at failure before it uses port.
    if (!uno.start()) {
        failure = QString::fromStdString(uno.error());
        return;
    }
    port = std::make_unique<RawPort>(uno.devicePath());
    // The temporary Board only borrows uno and lives to the end of this condition, which is as
    // long as the call needs it.
    if (!port->isOpen() || !waitUntilAnswering(*port, *simulatedBoard(uno)))
        failure = QStringLiteral("the board does not answer");
}

QList<ProtocolCase> protocolCases()
{
    QList<ProtocolCase> cases;
    auto add = [&](const char *name, const QByteArray &duringBoot, const QList<QByteArray> &steps,
                   const QByteArray &answers, const Relays &relays) {
        // The relays are kept as row text, which runProtocolCase compares directly and turns back
        // into Relays for the final STATUS.
        cases.append({QString::fromLatin1(name), duringBoot, steps, answers, relayRow(relays)});
    };
    constexpr int last = protocol::RelayCount;
    const QByteArray status = statusRequestLine();
    const auto on = [](int relay) { return commandLine(relay, true); };
    const auto off = [](int relay) { return commandLine(relay, false); };
    QByteArray allOnQuillet, allOffQuillet, allOnTwoDigit;
    Relays allOn{};
    for (int n = 1; n <= last; ++n) {
        allOnQuillet += on(n);
        allOffQuillet += off(n);
        allOnTwoDigit += twoDigitLine(n, true);
        allOn[std::size_t(n - 1)] = true;
    }
    Relays allButLast = allOn;
    allButLast.back() = false;

    add("Brenlow's ON", {}, {line(protocol::BrenlowOn)}, {}, relaysOn({1}));
    add("Brenlow's ON then OFF", {}, {line(protocol::BrenlowOn), line(protocol::BrenlowOff)}, {},
        {});
    add("two-digit form for every relay", {}, {allOnTwoDigit}, {}, allOn);
    add("two-digit OFF for the last relay", {}, {allOnTwoDigit, twoDigitLine(last, false)}, {},
        allButLast);
    // Each form undoes what the other did: on by one, off by the other, then the reverse, so relay
    // 1 ends off.
    add("both forms for relay 1", {},
        {on(1), line(protocol::BrenlowOff), line(protocol::BrenlowOn), off(1)}, {}, {});
    add("Quillet's ON for every relay", {}, {allOnQuillet}, {}, allOn);
    add("Quillet's ALL OFF", {}, {allOnQuillet, allOffQuillet}, {}, {});
    add("ON for the last relay, two digits", {}, {on(last)}, {}, relaysOn({last}));
    // The last relay's number must be read whole: taken by its first digit alone, it could switch
    // relay 1 instead.
    add("OFF for the last relay leaves relay 1", {}, {on(1) + on(last), off(last)}, {},
        relaysOn({1}));
    add("ON twice, OFF twice", {}, {on(7) + on(7), off(3) + off(3)}, {}, relaysOn({7}));
    // The answers list only the replies to the steps' own STATUS; the reply to the closing one is
    // added by runProtocolCase.
    add("STATUS", {}, {on(2) + on(9) + status}, statusReply(relaysOn({2, 9})), relaysOn({2, 9}));
    add("STATUS twice at once", {}, {on(4) + status + status},
        statusReply(relaysOn({4})) + statusReply(relaysOn({4})), relaysOn({4}));
    // Hand-made lines from here on: the bytes themselves are what the case is about.
    add("CR LF", {}, {"RELAY5ON\r\n", "STATUS\r\n", "RELAY 01 ON\r\n"}, statusReply(relaysOn({5})),
        relaysOn({1, 5}));
    // A terminal's Enter: CR alone, as picocom, minicom, screen and PuTTY send it.
    add("CR alone", {}, {"RELAY5ON\r", "STATUS\r", "RELAY 01 ON\r"}, statusReply(relaysOn({5})),
        relaysOn({1, 5}));
    add("CR, then STATUS within a second", {}, {"RELAY4ON\r", "STATUS\r"},
        statusReply(relaysOn({4})), relaysOn({4}));
    add("CR and STATUS in one write", {}, {"RELAY3ON\rSTATUS\r"}, statusReply(relaysOn({3})),
        relaysOn({3}));
    add("LF CR", {}, {"RELAY6ON\n\r", "STATUS\n\r", "RELAY7ON\n\r"}, statusReply(relaysOn({6})),
        relaysOn({6, 7}));
    // The reply and the final relays differ on purpose: STATUS comes while 2, 3 and 4 are on, and
    // only then does relay 2 go off.
    add("CR, LF and CR LF mixed", {}, {"RELAY2ON\rRELAY3ON\nRELAY4ON\r\nSTATUS\r", "RELAY2OFF\n"},
        statusReply(relaysOn({2, 3, 4})), relaysOn({3, 4}));
    add("empty lines are nothing", {}, {"\r", "\n", "\r\n", "\r\r\n\n\n\r\r", on(8)}, {},
        relaysOn({8}));
    // The board sees REL, AY6ON, RELAY1, 0ON, STATUS and empty lines. Only STATUS is valid, so
    // there is one reply with no relay on.
    add("a CR inside a line ends it", {}, {"REL\rAY6ON\n", "RELAY1\r0ON\r", "\rSTATUS\r\r\n"},
        statusReply({}), {});
    add("an over-long line ends at its CR", {},
        {"RELAY2ON" + QByteArray(100, 'X') + "\rRELAY3ON\r", "RELAY 10 OFF \r" + on(5)}, {},
        relaysOn({3, 5}));
    add("a line in pieces", {}, {"REL", "AY8O", "N\nSTA", "TUS\n"}, statusReply(relaysOn({8})),
        relaysOn({8}));
    // The length of 6 is given because the bytes begin with a zero, where a plain string
    // conversion would stop.
    add("garbage is dropped", {},
        {"hello\n", QByteArray("\x00\x01\xff\xfe\x7f\n", 6), "\n\n", "ON\n", "RELAY\n", on(2)}, {},
        relaysOn({2}));
    add("near misses are dropped", {},
        {on(last + 1),    "RELAY0ON\n",     "RELAY00ON\n",
         "RELAY 1 ON\n",  "RELAY01ON\n",    "RELAY 1ON\n",
         "RELAY1 ON\n",   "RELAY 001 ON\n", twoDigitLine(last + 1, true),
         "relay3on\n",    "RELAY3On\n",     "RELAY3ONN\n",
         "XRELAY3ON\n",   " RELAY3ON\n",    "RELAY3ON \n",
         "RELAY3OFFON\n", "RELAY-3ON\n",    "status\n",
         "STATUS \n",     " STATUS\n",      "STAT US\n"},
        {}, {});
    // Valid commands sit at the head, at the tail and around the padding, so obeying any part of a
    // long line would show as relay 2, 3 or 4. Relay 5 proves that the next line is read again.
    add("an over-long line is dropped whole", {},
        {"RELAY2ON" + QByteArray(100, 'X') + "\n", QByteArray(100, 'A') + "RELAY3ON\n",
         "RELAY" + QByteArray(60, ' ') + "4ON\n", "RELAY 10 OFF \n", on(5)},
        {}, relaysOn({5}));
    add("an over-long line in one write with the next", {},
        {QByteArray(300, 'Z') + "\n" + on(6) + status}, statusReply(relaysOn({6})), relaysOn({6}));
    add("commands during boot are not obeyed", on(7) + line(protocol::BrenlowOn), {status},
        statusReply({}), {});
    // Were the early bytes kept, they would join the first step into RELAY8ON and relay 8 would be
    // on.
    add("a line begun during boot does not join the next", "RELAY", {"8ON\n", status},
        statusReply({}), {});
    return cases;
}

QString runProtocolCase(Board &board, const ProtocolCase &testCase)
{
    if (!board.waitClosed(5000))
        return QStringLiteral("the board still sees the port open from before");
    RawPort port(board.devicePath());
    if (!port.isOpen())
        return QStringLiteral("cannot open ") + QString::fromStdString(board.devicePath());
    if (!testCase.duringBoot.isEmpty())
        port.write(testCase.duringBoot);
    // Also swallows the replies to its own requests, so that only answers to the steps and the
    // closing STATUS are compared below.
    if (!waitUntilAnswering(port, board))
        return QStringLiteral("no answer to STATUS after the reset");

    for (const QByteArray &step : testCase.steps) {
        if (!port.write(step))
            return QStringLiteral("cannot write");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Answers come in order: once the final STATUS is answered, every step has been handled.
    port.write(statusRequestLine());
    const QByteArray expected = testCase.answers + statusReply(relaysFromRow(testCase.relays));
    const QByteArray marker = bytes(protocol::ReplyMarker);
    const QByteArray end = bytes(protocol::ReplyEnd);
    // For "STATUS twice at once" this is 3: two replies for the steps and one for the closing
    // STATUS.
    const int replies = int(expected.count(marker));
    // Counting markers alone would stop in the middle of the last reply, so the text must also
    // finish with the end mark.
    QByteArray got = port.readUntil(
        [&](const QByteArray &all) { return all.count(marker) >= replies && all.endsWith(end); },
        5000);
    got += port.readFor(30); // anything more would be wrong
    const QString pins = relayRow(board.relays());
    port.close();

    QStringList wrong;
    // Both checks run, so one result can report wrong bytes and wrong relays together. Percent
    // encoding makes line ends visible, a CR as %0D, and leaves spaces and equals signs readable.
    if (got != expected)
        wrong << QStringLiteral("answered %1, wanted %2")
                     .arg(QString::fromLatin1(got.toPercentEncoding(" =")),
                          QString::fromLatin1(expected.toPercentEncoding(" =")));
    if (pins != testCase.relays)
        wrong << QStringLiteral("relays %1, wanted %2").arg(pins, testCase.relays);
    return wrong.join(QStringLiteral("; "));
}

} // namespace board
