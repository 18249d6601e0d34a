// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The emulator seen from the programs' side of the pty, with plain POSIX calls only, so a
// fault here is the emulator's and not the serial component's.

#include "emulator/relay_emulator.h"
#include "tests/support/raw_port.h"
#include "tests/support/scratch_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Table cells pass through Qt's meta-type system, and this makes a whole set of options usable as
// one cell; the replyFaults table has such a column. The macro specialises a template of Qt's, so
// it has to stand outside the namespace below.
Q_DECLARE_METATYPE(RelayEmulator::Options)

namespace {

// The reply with the ten relays off: "st=", a digit per relay with relay 1 first, then CR LF. That
// makes 3 + 10 + 2 = 15 bytes, a length the pacing and flood tests count on.
const QByteArray allOff = "st=0000000000\r\n";

// What a test changes in the emulator once it runs.
enum class WhileRunning { Nothing, Noise, NoNoise, Silence };

// Keeps fractions of a millisecond, which matter where a single byte takes about 1.04 ms. The
// result is negative if the second time is the earlier one.
double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

// The enum lives in the unnamed namespace, but the macro must be used at global scope, so it waits
// until that namespace is closed.
Q_DECLARE_METATYPE(WhileRunning)

class TestEmulator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot with the same name plus _data fills a table
    // first, and the test then runs once per row, so the two names must stay in step.
    void commands_data();
    void commands();
    void lineEndsInTheLog();
    void bootSwallowsInputAfterOpen_data();
    void bootSwallowsInputAfterOpen();
    void reopenRestartsBoot();
    void opensAreCounted();
    void pacingTakesLineTime();
    void replyDelay_data();
    void replyDelay();
    void splitReplyComesInPieces_data();
    void splitReplyComesInPieces();
    void waitOutputIdleWaitsForShapedReply();
    void stuckRelaysSetWhileRunning();
    void replyFaults_data();
    void replyFaults();
    void chatter();
    void hangUp_data();
    void hangUp();
    void linkMakesWorkingSymlink();
    void floodDoesNotBlockSender();
    void nothingIsKeptForTheNextOpener();
    void byteGapSpacesEveryByte();
    void bannerAfterBoot();
    void acknowledgesCommands();
    void floodAnswersNoStatusUntilStopped();
};

// The sent text leaves out the final STATUS, which commands() appends itself. A row's reply must
// therefore end with the status that this last request brings, even where nothing was switched.
void TestEmulator::commands_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QList<int>>("stuck");
    QTest::addColumn<QByteArray>("reply");

    // A cell's type must match its column's exactly, so the empty list is a typed constant and not
    // a bare pair of braces.
    const QList<int> none;
    QTest::newRow("nothing switched") << QByteArray() << none << allOff;
    QTest::newRow("relay 1, Brenlow's form")
        << QByteArray("RELAY 01 ON\n") << none << QByteArray("st=1000000000\r\n");
    QTest::newRow("relay 1, plain form")
        << QByteArray("RELAY1ON\n") << none << QByteArray("st=1000000000\r\n");
    QTest::newRow("relay 1 off, Brenlow's form")
        << QByteArray("RELAY1ON\nRELAY 01 OFF\n") << none << allOff;
    QTest::newRow("relay 10") << QByteArray("RELAY10ON\n") << none
                              << QByteArray("st=0000000001\r\n");
    // Relays 1 and 10 go on, then 10 goes off. A board that took just the first digit of 10 would
    // switch relay 1 off and answer ten zeros.
    QTest::newRow("relay 10 off is not relay 1") << QByteArray("RELAY1ON\nRELAY10ON\nRELAY10OFF\n")
                                                 << none << QByteArray("st=1000000000\r\n");
    // Relays 7, 3 and 2 go on in that order and 3 goes off again, which leaves the digits for 2
    // and 7 set.
    QTest::newRow("several") << QByteArray("RELAY7ON\nRELAY3ON\nRELAY2ON\nRELAY3OFF\n") << none
                             << QByteArray("st=0100001000\r\n");
    // This row holds a STATUS of its own, so with the appended one two replies come back. A CR LF
    // taken as one line end gives no extra status.
    QTest::newRow("CR before LF") << QByteArray("RELAY4ON\r\nSTATUS\r\n") << none
                                  << QByteArray("st=0001000000\r\nst=0001000000\r\n");
    // Relay 9 ends up on and relay 5 stays off, so a space followed by a single digit switches
    // nothing. The reply alone does not tell which of the two lines for relay 9 had the effect.
    QTest::newRow("spaces and leading zeros the board does not take")
        << QByteArray(" RELAY 0009 ON \nRELAY 5 ON\nRELAY 09 ON\n") << none
        << QByteArray("st=0000000010\r\n");
    // Numbers just outside 1 to 10, and RELAY110ON, which would switch relay 1, 10 or 11 if part
    // of its number were dropped.
    QTest::newRow("relays the board lacks")
        << QByteArray("RELAY0ON\nRELAY11ON\nRELAY110ON\nRELAY00ON\n") << none << allOff;
    // The two line feeds in a row make an empty line, which switches nothing but still has its
    // place in the log that commands() compares.
    QTest::newRow("unknown lines")
        << QByteArray("HELLO\n\nRELAY2\nRELAYON\nRELAY2ONX\nRELAY-2ON\nSTAT\n") << none << allOff;
    QTest::newRow("stuck relay stays off")
        << QByteArray("RELAY3ON\nRELAY4ON\n") << QList<int>{3} << QByteArray("st=0001000000\r\n");
}

// Checks a row from both sides: the reply as the program sees it, then the relays, the line log
// and the raw input as the emulator holds them. The reply to STATUS shows that the lines before it
// were handled, so the emulator is then asked without a further wait.
void TestEmulator::commands()
{
    QFETCH(QByteArray, sent);
    QFETCH(QList<int>, stuck);
    QFETCH(QByteArray, reply);

    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.stuckRelays = std::set<int>(stuck.begin(), stuck.end());
    RelayEmulator emulator(options);
    QVERIFY2(emulator.start(), emulator.error().c_str());
    RawPort slave(emulator.devicePath());
    QVERIFY(slave.isOpen());

    QVERIFY(slave.write(sent + "STATUS\n"));
    QCOMPARE(slave.readCount(reply.size()), reply);

    // The last 15 bytes are the final status, and the ten digits start after its "st=". From
    // "st=0001000000" sent twice, each with CR LF, this takes "0001000000" of the second.
    const QByteArray expected = reply.right(15).mid(3, 10);
    QByteArray held;
    // The array counts from 0 for relay 1, the same order as the digits in the reply, so the two
    // strings compare directly.
    for (bool on : emulator.relays())
        held += on ? '1' : '0';
    QCOMPARE(held, expected);

    // Every line is logged as sent, ignored ones too, without its CR.
    QList<QByteArray> logged;
    for (const std::string &text : emulator.lineTexts())
        logged.append(QByteArray::fromStdString(text));
    // The text ends with an LF, so split leaves an empty piece after it: "RELAY1ON", "STATUS", "".
    // That last piece is no line and is dropped, while empty lines in the middle stay.
    QList<QByteArray> sentLines = (sent + "STATUS\n").split('\n');
    sentLines.removeLast();
    for (QByteArray &line : sentLines)
        line.replace("\r", "");
    QCOMPARE(logged, sentLines);
    // Unlike the line log, the raw input keeps the line ends, so a CR is expected here.
    QCOMPARE(QByteArray::fromStdString(emulator.rawInput()), sent + "STATUS\n");
}

// The log holds a line for every line end the board sees: a CR, an LF, a CR LF once.
void TestEmulator::lineEndsInTheLog()
{
    RelayEmulator emulator(ScratchFolder::quickBoard());
    QVERIFY2(emulator.start(), emulator.error().c_str());
    RawPort slave(emulator.devicePath());
    QVERIFY(slave.isOpen());

    // The CR after RELAY4ON ends a line by itself, and the CR LF after STATUS ends one, so the
    // next LF makes an empty line. After RELAY5ON the order is LF CR, which is two ends and makes
    // another empty line: six lines in all.
    const QByteArray sent = "RELAY4ON\rSTATUS\r\n\nRELAY5ON\n\rSTATUS\n";
    QVERIFY(slave.write(sent));
    // The first STATUS comes before relay 5 is switched and the second after it, so the two
    // replies differ by that one digit.
    const QByteArray reply = "st=0001000000\r\nst=0001100000\r\n";
    QCOMPARE(slave.readCount(reply.size()), reply);
    QCOMPARE(emulator.lineTexts(),
             (std::vector<std::string>{"RELAY4ON", "STATUS", "", "RELAY5ON", "", "STATUS"}));
    QCOMPARE(QByteArray::fromStdString(emulator.rawInput()), sent);
}

void TestEmulator::bootSwallowsInputAfterOpen_data()
{
    QTest::addColumn<int>("bootDelayMs");
    QTest::addColumn<QByteArray>("earlyReply");
    QTest::addColumn<QByteArray>("laterReply");

    // Relay 2 is on before the open; the early input switches relay 1 and asks for the status.
    QTest::newRow("reboots on open") << 250 << QByteArray() << allOff;
    // With no boot the open leaves relay 2 as it was and the early RELAY1ON takes effect, so both
    // replies show relays 1 and 2 on. In the row above, the boot clears relay 2 and loses the
    // early command.
    QTest::newRow("no boot delay, no reboot")
        << 0 << QByteArray("st=1100000000\r\n") << QByteArray("st=1100000000\r\n");
}

void TestEmulator::bootSwallowsInputAfterOpen()
{
    QFETCH(int, bootDelayMs);
    QFETCH(QByteArray, earlyReply);
    QFETCH(QByteArray, laterReply);

    RelayEmulator::Options options;
    options.bootDelayMs = bootDelayMs;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    // Switched from the emulator's side before the port is opened, so the later status tells
    // whether the open reset the relays.
    emulator.setRelay(2, true);

    RawPort slave(emulator.devicePath());
    const Clock::time_point opened = Clock::now();
    QVERIFY(slave.write("RELAY1ON\nSTATUS\n"));
    // In the booting row these 150 ms end well inside the 250 ms boot, so silence here comes from
    // the boot. In the other row the same time is ample for the reply.
    QCOMPARE(slave.readFor(150), earlyReply);
    // Input lost to the boot must leave no trace in either log, not just go unanswered.
    if (bootDelayMs > 0) {
        QVERIFY(emulator.lines().empty());
        QVERIFY(emulator.rawInput().empty());
        // Counted from the open and not from now, so the time spent reading is not added: with a
        // boot of 250 ms the next write comes at 300 ms.
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(bootDelayMs + 50));
    }

    QVERIFY(slave.write("STATUS\n"));
    QCOMPARE(slave.readUntil("\r\n"), laterReply);
    QCOMPARE(emulator.lineTexts().back(), std::string("STATUS"));
}

void TestEmulator::reopenRestartsBoot()
{
    RelayEmulator::Options options;
    options.bootDelayMs = 150;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());

    // Taken before the open, as the zero of the timetable. The first boot would end near 150 ms;
    // the port closes after 80 ms or more, so a boot begun by the second open lasts until at least
    // 230 ms.
    const Clock::time_point firstOpen = Clock::now();
    {
        RawPort slave(emulator.devicePath());
        QVERIFY(emulator.waitForOpen(5000));
        std::this_thread::sleep_for(80ms);
    }
    // The emulator must have noticed the close before the port is opened again, or the two opens
    // could pass for one and no second boot would start.
    QTRY_VERIFY_WITH_TIMEOUT(!emulator.slaveOpen(), 5000);

    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));
    QCOMPARE(emulator.opens(), 2);
    // Past the first boot, well inside the second.
    std::this_thread::sleep_until(firstOpen + 170ms);
    QVERIFY(slave.write("STATUS\n"));
    QCOMPARE(slave.readFor(60), QByteArray());
    QVERIFY(emulator.lines().empty());

    // The quiet read ended near 230 ms, when the second boot may still have a little to run;
    // another 100 ms takes the next STATUS past it.
    std::this_thread::sleep_for(100ms);
    QVERIFY(slave.write("STATUS\n"));
    QCOMPARE(slave.readUntil("\r\n"), allOff);
}

void TestEmulator::opensAreCounted()
{
    RelayEmulator emulator(ScratchFolder::quickBoard());
    QVERIFY(emulator.start());
    QCOMPARE(emulator.opens(), 0);
    QVERIFY(!emulator.slaveOpen());

    // Held by pointer so that reset() closes the port at a chosen moment, while the emulator runs
    // on.
    auto slave = std::make_unique<RawPort>(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));
    QCOMPARE(emulator.opens(), 1);
    slave.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!emulator.slaveOpen(), 5000);
    // Closing the port must not change the count.
    QCOMPARE(emulator.opens(), 1);

    slave = std::make_unique<RawPort>(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));
    QCOMPARE(emulator.opens(), 2);
    slave.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!emulator.slaveOpen(), 5000);

    // A program that opens, writes one command and closes at once, quicker than the
    // emulator looks: the open still counts and the command still arrives.
    {
        RawPort quick(emulator.devicePath());
        QVERIFY(quick.write("RELAY5ON\n"));
    }
    QVERIFY(emulator.waitForLines(1, 1000));
    QCOMPARE(emulator.lineTexts(), std::vector<std::string>{"RELAY5ON"});
    QVERIFY(emulator.relays()[4]);
    // The command may be taken before the open is counted, so the count is polled up to a limit
    // and not read once.
    QTRY_COMPARE_WITH_TIMEOUT(emulator.opens(), 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!emulator.slaveOpen(), 5000);
}

void TestEmulator::pacingTakesLineTime()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.baud = 9600;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));

    // A byte on the line is ten bits: a start bit, eight data bits and a stop bit. At 9600 baud
    // that is about 1.04 ms.
    const double byteMs = 10.0 * 1000 / 9600;
    QByteArray sent;
    for (int relay = 1; relay <= 10; ++relay)
        sent += "RELAY" + QByteArray::number(relay) + "OFF\n";
    sent += "STATUS\n";

    const Clock::time_point before = Clock::now();
    QVERIFY(slave.write(sent));
    Clock::time_point last;
    // The last argument receives the time the end of the reply was read, which the timing checks
    // below measure against.
    QCOMPARE(slave.readUntil("\r\n", 2000, nullptr, &last), allOff);

    // Lines are taken in order while the emulator paces, each at the time its LF gets in.
    const auto lines = emulator.lines();
    QCOMPARE(lines.size(), std::size_t(11));
    QList<QByteArray> sentLines = sent.split('\n');
    QCOMPARE(QByteArray::fromStdString(lines[0].text), sentLines[0]);
    // split took the LF away, so one byte is added back: RELAY1OFF is 9 + 1 = 10 bytes, about 10.4
    // ms. A lower limit holds on a slow machine too, since load can just lengthen the time.
    QVERIFY(msBetween(before, lines[0].at) >= (sentLines[0].size() + 1) * byteMs);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        QCOMPARE(QByteArray::fromStdString(lines[i].text), sentLines[int(i)]);
        QVERIFY(msBetween(lines[i - 1].at, lines[i].at) >=
                (sentLines[int(i)].size() + 1) * byteMs * 0.99);
    }

    // The reply's fifteen bytes take their line time too, counted from the moment STATUS got
    // in (a reader that wakes late only makes it longer); sent in one go it would be ~0.
    const double replyMs = msBetween(lines.back().at, last);
    QVERIFY2(replyMs >= allOff.size() * byteMs * 0.99, QByteArray::number(replyMs));
    // The commands are 108 bytes and the reply 15, so at least 123 byte times, about 128 ms, must
    // pass between the write and the end of the reply.
    const double roundTrip = msBetween(before, last);
    QVERIFY2(roundTrip >= (sent.size() + allOff.size()) * byteMs, QByteArray::number(roundTrip));
    QVERIFY2(roundTrip < 3000, QByteArray::number(roundTrip));
}

void TestEmulator::replyDelay_data()
{
    QTest::addColumn<bool>("setWhileRunning");
    QTest::newRow("from the options") << false;
    QTest::newRow("set while running") << true;
}

void TestEmulator::replyDelay()
{
    QFETCH(bool, setWhileRunning);

    // Long enough that the second line surely comes inside it, even on a loaded machine.
    constexpr int delayMs = 300;
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    if (!setWhileRunning)
        options.replyDelayMs = delayMs;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));
    // Set after the open but before STATUS is sent, so that the delay is in force when the reply
    // is planned.
    if (setWhileRunning)
        emulator.setReplyDelayMs(delayMs);

    const Clock::time_point before = Clock::now();
    QVERIFY(slave.write("STATUS\n"));
    // The emulator keeps listening while it waits; the reply tells the relays as they were
    // when STATUS came.
    QVERIFY(emulator.waitForLines(1, 5000));
    QVERIFY(slave.write("RELAY2ON\n"));
    QVERIFY(emulator.waitForLines(2, 5000));

    Clock::time_point last;
    // Relay 2 is already on when this reply arrives, yet all ten digits are 0, because the reply
    // holds the state from the moment of STATUS.
    QCOMPARE(slave.readUntil("\r\n", 5000, nullptr, &last), allOff);
    // Guards the check above: had RELAY2ON been taken after the reply, ten zeros would prove
    // nothing about when the state was read.
    QVERIFY2(emulator.lines()[1].at < last, "the second line was taken only after the reply");
    QVERIFY2(msBetween(before, last) >= delayMs, QByteArray::number(msBetween(before, last)));
    QVERIFY2(msBetween(before, last) < delayMs + 1500, QByteArray::number(msBetween(before, last)));
}

void TestEmulator::splitReplyComesInPieces_data()
{
    QTest::addColumn<bool>("setWhileRunning");
    QTest::newRow("from the options") << false;
    QTest::newRow("set while running") << true;
}

// The reply should come in three pieces 40 ms apart. One piece may still be read in several parts,
// so the test counts bursts and not reads.
void TestEmulator::splitReplyComesInPieces()
{
    QFETCH(bool, setWhileRunning);

    RelayEmulator::Options options = ScratchFolder::quickBoard();
    if (!setWhileRunning) {
        options.splitPieces = 3;
        options.splitGapMs = 40;
    }
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    emulator.setRelay(10, true);
    RawPort slave(emulator.devicePath());
    if (setWhileRunning)
        emulator.setSplit(3, 40);

    QVERIFY(slave.write("STATUS\n"));
    const auto pieces =
        slave.readPieces(1000, [](const QByteArray &all) { return all.endsWith("\r\n"); });
    QByteArray all;
    int bursts = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        all += pieces[i].bytes;
        // A pause of more than 20 ms, half the set gap, starts a new burst; shorter pauses are
        // taken as one piece read in parts.
        if (i == 0 || msBetween(pieces[i - 1].at, pieces[i].at) > 20)
            ++bursts;
    }
    QCOMPARE(all, QByteArray("st=0000000001\r\n"));
    QCOMPARE(bursts, 3);
    // Three pieces have two gaps between them, 80 ms, and a tenth is allowed for jitter, so at
    // least 72 ms.
    QVERIFY(msBetween(pieces.front().at, pieces.back().at) >= 2 * 40 * 0.9);
}

void TestEmulator::waitOutputIdleWaitsForShapedReply()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.replyDelayMs = 100;
    options.splitPieces = 3;
    options.splitGapMs = 40;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));
    // With nothing to send, even a wait of 0 ms must report idle.
    QVERIFY(emulator.waitOutputIdle(0));

    const Clock::time_point before = Clock::now();
    QVERIFY(slave.write("STATUS\n"));
    // STATUS must have been taken first; before that the output is idle simply because no reply is
    // due yet.
    QVERIFY(emulator.waitForLines(1, 5000));
    // These 30 ms fall inside the 100 ms reply delay: a reply that is planned but not begun counts
    // as output still to come.
    QVERIFY(!emulator.waitOutputIdle(30));
    QVERIFY(emulator.waitOutputIdle(1000));
    // The delay of 100 ms and two gaps of 40 ms make 180 ms, less a tenth for jitter: 162 ms.
    QVERIFY2(msBetween(before, Clock::now()) >= (100 + 2 * 40) * 0.9,
             QByteArray::number(msBetween(before, Clock::now())));
    // Idle means sent: the whole reply is there to read at once.
    QCOMPARE(slave.readCount(allOff.size(), 20), allOff);
}

void TestEmulator::stuckRelaysSetWhileRunning()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.stuckRelays = {7};
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());

    QVERIFY(slave.write("RELAY2ON\nRELAY5ON\nRELAY7ON\nSTATUS\n"));
    QCOMPARE(slave.readUntil("\r\n"), QByteArray("st=0100100000\r\n"));

    // Relay 2 is on when it sticks: it drops out without a command.
    emulator.setStuckRelays({2, 3});
    // Index 1 is relay 2, which has just stuck, and index 4 is relay 5, which must keep its state.
    const std::array<bool, 10> held = emulator.relays();
    QVERIFY(!held[1]);
    QVERIFY(held[4]);
    // A stuck relay refuses to be switched from the emulator's side as well, not just by commands.
    emulator.setRelay(2, true);
    QVERIFY(!emulator.relays()[1]);

    // Relay 7 is free now, relay 3 stuck.
    QVERIFY(slave.write("RELAY2ON\nRELAY3ON\nRELAY7ON\nSTATUS\n"));
    // Relay 5 is still on from the first round and relay 7 is no longer stuck, as the new set
    // replaced the old one. Relays 2 and 3 stay off.
    QCOMPARE(slave.readUntil("\r\n"), QByteArray("st=0000101000\r\n"));
}

void TestEmulator::replyFaults_data()
{
    QTest::addColumn<RelayEmulator::Options>("options");
    QTest::addColumn<WhileRunning>("whileRunning");
    QTest::addColumn<QByteArray>("reply");

    // The hex escape ends at the #. A hex digit placed directly after 7f would be read as part of
    // the escape.
    const QByteArray garbage = "\x7f#garbage\r\n";
    RelayEmulator::Options noisy = ScratchFolder::quickBoard();
    noisy.noise = garbage.toStdString();
    QTest::newRow("noise before the reply") << noisy << WhileRunning::Nothing << (garbage + allOff);
    QTest::newRow("noise set while running")
        << ScratchFolder::quickBoard() << WhileRunning::Noise << (garbage + allOff);
    QTest::newRow("noise cleared while running") << noisy << WhileRunning::NoNoise << allOff;
    RelayEmulator::Options silent = ScratchFolder::quickBoard();
    silent.silent = true;
    QTest::newRow("silent") << silent << WhileRunning::Nothing << QByteArray();
    QTest::newRow("silenced while running")
        << ScratchFolder::quickBoard() << WhileRunning::Silence << QByteArray();
}

void TestEmulator::replyFaults()
{
    QFETCH(RelayEmulator::Options, options);
    QFETCH(WhileRunning, whileRunning);
    QFETCH(QByteArray, reply);

    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    switch (whileRunning) {
    case WhileRunning::Nothing:
        break;
    case WhileRunning::Noise:
        // Must stay the same bytes as the garbage in replyFaults_data, which that row's expected
        // reply is built from.
        emulator.setNoise("\x7f#garbage\r\n");
        break;
    case WhileRunning::NoNoise:
        emulator.setNoise({});
        break;
    case WhileRunning::Silence:
        emulator.setSilent(true);
        break;
    }
    const bool silenceWhileRunning = whileRunning == WhileRunning::Silence;

    QVERIFY(slave.write("STATUS\n"));
    // An empty reply can be shown just by waiting, so silence gets the longer time. Reading for a
    // fixed time also catches bytes that come after the expected ones.
    QCOMPARE(slave.readFor(reply.isEmpty() ? 200 : 100), reply);
    QVERIFY(emulator.waitForLines(1, 5000));

    // A silent board still takes its lines, as the check above shows, and once it may speak again
    // the next STATUS is answered.
    if (options.silent || silenceWhileRunning) {
        emulator.setSilent(false);
        QVERIFY(slave.write("STATUS\n"));
        QCOMPARE(slave.readUntil("\r\n"), allOff);
    }
}

void TestEmulator::chatter()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.chatterIntervalMs = 40;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));

    // Over 400 ms: about ten, never more than one an interval (a late thread sends fewer).
    const QByteArray heard = slave.readFor(400);
    const int count = int(heard.count("chatter\r\n"));
    // The whole input must be that many copies of the default text, so stray bytes or a message
    // cut short fail here.
    QCOMPARE(heard, QByteArray::fromStdString(options.chatterText).repeated(count));
    QVERIFY2(count >= 2 && count <= 400 / 40 + 1, QByteArray::number(count));
}

void TestEmulator::hangUp_data()
{
    QTest::addColumn<bool>("onDemand");
    QTest::newRow("on demand") << true;
    QTest::newRow("after two lines") << false;
}

void TestEmulator::hangUp()
{
    QFETCH(bool, onDemand);

    RelayEmulator::Options options = ScratchFolder::quickBoard();
    if (!onDemand)
        options.hangUpAfterLines = 2;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    // A copy made while the device exists, since the path is looked up again after the hang-up.
    const std::string device = emulator.devicePath();
    RawPort slave(device);
    QVERIFY(emulator.waitForOpen(5000));

    if (onDemand) {
        QVERIFY(slave.write("RELAY1ON\n"));
        QVERIFY(emulator.waitForLines(1, 5000));
        emulator.hangUp();
        QVERIFY(emulator.hungUp());
    } else {
        // Four lines go out in one write, but the board hangs up after the second, so RELAY3ON and
        // STATUS must have no effect.
        QVERIFY(slave.write("RELAY1ON\nRELAY2ON\nRELAY3ON\nSTATUS\n"));
    }

    // poll reports POLLHUP whether or not it was asked for, so asking for input is enough to wake
    // on the hang-up.
    pollfd gone{slave.fd(), POLLIN, 0};
    QCOMPARE(poll(&gone, 1, 1000), 1);
    QVERIFY(gone.revents & POLLHUP);
    char byte;
    const ssize_t got = ::read(slave.fd(), &byte, 1);
    QVERIFY2(got == 0 || (got < 0 && errno == EIO), std::to_string(got).c_str());
    // The kernel marks the other side closed (POLLHUP, reads give 0) a moment before it hangs
    // the terminal up (writes fail): a write in between still goes in.
    ssize_t wrote = 0;
    // Tries about once a millisecond, at most 1000 times, and stops at the first write that fails.
    for (int attempt = 0; attempt < 1000 && wrote >= 0; ++attempt) {
        wrote = ::write(slave.fd(), "STATUS\n", 7);
        if (wrote >= 0)
            QTest::qWait(1);
    }
    QCOMPARE(wrote, ssize_t(-1));
    QCOMPARE(errno, EIO);
    QVERIFY(!emulator.slaveOpen());
    QVERIFY(access(device.c_str(), F_OK) != 0);

    const auto expected = onDemand ? std::vector<std::string>{"RELAY1ON"}
                                   : std::vector<std::string>{"RELAY1ON", "RELAY2ON"};
    QCOMPARE(emulator.lineTexts(), expected);
    QVERIFY(!emulator.relays()[2]);
}

void TestEmulator::linkMakesWorkingSymlink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string linkPath = QDir(dir.path()).filePath("COM4").toStdString();
    const std::string filePath = QDir(dir.path()).filePath("COM5").toStdString();
    // A link to a device that is gone, such as an earlier run could leave behind. Making the new
    // link has to replace it.
    QVERIFY(symlink("/nonexistent/old-board", linkPath.c_str()) == 0);
    {
        QFile file(QString::fromStdString(filePath));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }

    RelayEmulator emulator(ScratchFolder::quickBoard());
    QVERIFY(emulator.start());
    // A regular file is not replaced: the call fails and the file's four bytes stay.
    QVERIFY(!emulator.link(filePath));
    QCOMPARE(QFileInfo(QString::fromStdString(filePath)).size(), 4);
    QVERIFY2(emulator.link(linkPath), emulator.error().c_str());
    QCOMPARE(QFile::symLinkTarget(QString::fromStdString(linkPath)),
             QString::fromStdString(emulator.devicePath()));

    {
        RawPort slave(linkPath);
        QVERIFY(slave.isOpen());
        QVERIFY(slave.write("RELAY6ON\nSTATUS\n"));
        QCOMPARE(slave.readUntil("\r\n"), QByteArray("st=0000010000\r\n"));
    }

    emulator.stop();
    // Asks for the link itself, because an existence check follows a link and would also report a
    // dangling one as missing.
    QVERIFY(!QFileInfo(QString::fromStdString(linkPath)).isSymLink());
    QVERIFY(QFileInfo::exists(QString::fromStdString(filePath)));
}

void TestEmulator::floodDoesNotBlockSender()
{
    RelayEmulator emulator(ScratchFolder::quickBoard());
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(5000));

    // One mebibyte, far more than a pty holds. The pattern repeats every 251 bytes, which does not
    // divide the usual power-of-two buffer sizes, so a block lost or swapped shows up. The reply's
    // text does not occur in it, so the read below cannot stop early.
    std::string flood(1 << 20, '\0');
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<char>(i % 251);

    const Clock::time_point before = Clock::now();
    emulator.send(flood); // nobody reads yet
    emulator.send("END");
    // Does not wait for a reader (that would be forever): generous, a loaded machine is slow.
    QVERIFY2(msBetween(before, Clock::now()) < 2000,
             QByteArray::number(msBetween(before, Clock::now())));
    // The emulator must still take commands while the flood waits for a reader, and the reply has
    // to queue behind it.
    QVERIFY(slave.write("STATUS\n"));
    QVERIFY(emulator.waitForLines(1, 5000));

    // Nothing lost or reordered once the other side reads.
    const QByteArray heard = slave.readUntil(allOff, 5000);
    QCOMPARE(heard.size(), qsizetype(flood.size() + 3 + allOff.size()));
    QVERIFY(heard.startsWith(QByteArray::fromStdString(flood) + "END"));
    QVERIFY(heard.endsWith(allOff));
}

void TestEmulator::nothingIsKeptForTheNextOpener()
{
    RelayEmulator emulator(ScratchFolder::quickBoard());
    QVERIFY(emulator.start());
    {
        RawPort first(emulator.devicePath());
        QVERIFY(emulator.waitForOpen(5000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!emulator.slaveOpen(), 5000);

    // Sent into a closed port: a real line drops it, and a stuck write must not stall the
    // emulator.
    emulator.send("stale bytes");
    emulator.send(std::string(100000, 'x'));
    std::this_thread::sleep_for(30ms);

    RawPort slave(emulator.devicePath());
    QVERIFY(slave.write("STATUS\n"));
    // The read returns what came before the line end as well, so one stale byte ahead of the reply
    // would fail the comparison.
    QCOMPARE(slave.readUntil("\r\n"), allOff);
}

void TestEmulator::byteGapSpacesEveryByte()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.byteGapMs = 20;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    emulator.setRelay(3, true);
    RawPort slave(emulator.devicePath());

    QVERIFY(slave.write("STATUS\n"));
    const auto pieces =
        slave.readPieces(2000, [](const QByteArray &all) { return all.endsWith("\r\n"); });
    QByteArray all;
    for (const RawPort::Piece &piece : pieces)
        all += piece.bytes;
    QCOMPARE(all, QByteArray("st=0010000000\r\n"));
    // Each byte on its own (a reader that wakes late may take two at once), 14 gaps in all.
    QVERIFY2(pieces.size() >= 8, QByteArray::number(qulonglong(pieces.size())));
    // Fifteen bytes have 14 gaps of 20 ms between them, 280 ms, and a twentieth is allowed for
    // jitter: 266 ms.
    QVERIFY2(msBetween(pieces.front().at, pieces.back().at) >= 14 * 20 * 0.95,
             QByteArray::number(msBetween(pieces.front().at, pieces.back().at)));
}

void TestEmulator::bannerAfterBoot()
{
    RelayEmulator::Options options;
    options.bootDelayMs = 200;
    options.banner = "Ready v1\r\n";
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());

    // Taken before the open, so the full 200 ms of the boot must lie between this and the banner's
    // first byte, with no allowance needed.
    const Clock::time_point opened = Clock::now();
    RawPort slave(emulator.devicePath());
    Clock::time_point first;
    QCOMPARE(slave.readUntil("\r\n", 2000, &first), QByteArray("Ready v1\r\n"));
    QVERIFY2(msBetween(opened, first) >= 200, QByteArray::number(msBetween(opened, first)));
    // Once, not again while the port stays open.
    QCOMPARE(slave.readFor(100), QByteArray());
}

void TestEmulator::acknowledgesCommands()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.ack = true;
    options.stuckRelays = {2};
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());

    // The board says what it was told, stuck relay or not; STATUS and unknown lines get none.
    QVERIFY(slave.write("RELAY 01 ON\nRELAY2ON\nHELLO\nRELAY10OFF\nSTATUS\n"));
    // Relay 2 is acknowledged though it is stuck, and the status then shows relay 1 alone.
    // Acknowledgements give the number without its leading zero: "RELAY 01 ON" is answered with
    // "Relay 1 ON".
    QCOMPARE(slave.readUntil("st=1000000000\r\n"),
             QByteArray("Relay 1 ON\r\nRelay 2 ON\r\nRelay 10 OFF\r\nst=1000000000\r\n"));
}

void TestEmulator::floodAnswersNoStatusUntilStopped()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.floodBytesPerSecond = 200'000;
    RelayEmulator emulator(options);
    QVERIFY(emulator.start());
    RawPort slave(emulator.devicePath());
    QVERIFY(emulator.waitForOpen(500));

    QVERIFY(slave.write("STATUS\n"));
    const Clock::time_point from = Clock::now();
    const QByteArray heard = slave.readFor(300);
    const double ms = msBetween(from, Clock::now());
    QVERIFY(emulator.waitForLines(1, 100));
    QVERIFY(!heard.contains("st="));
    // Stricter than the check above: a reply torn apart by flood bytes would no longer contain
    // "st=" but would still leave its s.
    QVERIFY(!heard.contains('s'));
    // At least half the rate: the board's thread may be slowed down by a loaded machine.
    QVERIFY2(heard.size() >= 200'000 * ms / 1000 / 2, QByteArray::number(heard.size()));

    // A rate of 0 stops the flood. What is still on its way is read off next, or it would stand
    // before the reply and spoil the exact comparison.
    emulator.setFlood(0);
    slave.readFor(50); // what was on its way
    QVERIFY(slave.write("STATUS\n"));
    QCOMPARE(slave.readUntil("\r\n"), allOff);
    QVERIFY(emulator.floodBytesSent() >= std::uint64_t(heard.size()));
}

// No test here opens a window, so the program runs without a display. The main still sets up the
// core application, whose event loop the waiting macros use.
QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
