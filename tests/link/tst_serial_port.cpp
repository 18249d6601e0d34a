// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/serial_port.h"
#include "tests/support/raw_port.h"
#include "tests/support/scratch_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the folder holds as COM<n> for a device path case.
enum class Entry { None, LinkToDevice, BrokenLink };
// What stands where the port should be, for the open failures that say what to do.
enum class NotAPort { NoEntry, LinkToDevNull, LinkToFifo, PlainFile };
// What is wrong with the port's lock file.
enum class Lock { Empty, Damaged };
// What the device path should be.
enum class Expected { Literal, LinkTarget, EntryItself };
// How the line goes away: the board closes its end, or the kernel hangs the port up (what
// pulling the USB cable does to a ttyACM).
enum class HangUp { BoardCloses, KernelHangUp };

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(NotAPort)
Q_DECLARE_METATYPE(Lock)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(HangUp)
Q_DECLARE_METATYPE(PortFault)
Q_DECLARE_METATYPE(LineSettings)

// What a program asks of HUPCL: nothing (the windows), or to have it set or clear.
enum class HangUpWish { Untouched, Set, Clear };
Q_DECLARE_METATYPE(HangUpWish)

// The emulator linked in as COM4 and the component opened on it.
struct OpenedPort {
    explicit OpenedPort(RelayEmulator::Options options = ScratchFolder::quickBoard())
        : scratch(std::move(options))
    {
    }

    bool open()
    {
        if (!scratch.startEmulator(4))
            return false;
        port.setCommPort(4);
        if (!port.setSettings({.baud = 9600}))
            return false;
        port.setPortOpen(true);
        return port.PortOpen();
    }

    RelayEmulator &board() { return scratch.emulator(); }

    ScratchFolder scratch;
    MSComm port;
};

// The serial component against the emulator on a real pty.
class TestSerialPort : public QObject
{
    Q_OBJECT

private:
    static void pumpFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

private slots:
    void devicePath_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<Expected>("expected");
        QTest::addColumn<QString>("literal"); // the path, for Expected::Literal

        QTest::newRow("no entry: Linux default")
            << 4 << Entry::None << Expected::Literal << "/dev/ttyS3";
        QTest::newRow("port 1 is ttyS0") << 1 << Entry::None << Expected::Literal << "/dev/ttyS0";
        QTest::newRow("symlink names its target")
            << 4 << Entry::LinkToDevice << Expected::LinkTarget << QString();
        QTest::newRow("broken symlink is not replaced by the default")
            << 7 << Entry::BrokenLink << Expected::EntryItself << QString();
        QTest::newRow("port 0 names nothing") << 0 << Entry::None << Expected::Literal << "";
        QTest::newRow("negative names nothing") << -2 << Entry::None << Expected::Literal << "";
    }

    void devicePath()
    {
        QFETCH(int, port);
        QFETCH(Entry, entry);
        QFETCH(Expected, expected);
        QFETCH(QString, literal);
        ScratchFolder scratch;
        const QString entryPath = QDir(scratch.path()).filePath(QStringLiteral("COM%1").arg(port));
        const QString target = QDir(scratch.path()).filePath(QStringLiteral("device"));
        switch (entry) {
        case Entry::None:
            break;
        case Entry::LinkToDevice: {
            QFile device(target);
            QVERIFY(device.open(QIODevice::WriteOnly));
            QVERIFY(QFile::link(target, entryPath));
            break;
        }
        case Entry::BrokenLink:
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyACM9"), entryPath));
            break;
        }
        QString want = literal;
        if (expected == Expected::LinkTarget)
            want = QFileInfo(target).canonicalFilePath();
        else if (expected == Expected::EntryItself)
            want = QFileInfo(entryPath).absoluteFilePath();
        QCOMPARE(DevicePathForPort(std::int16_t(port)), want);
    }

    // One classification for every caller: what errno says, and what Qt says, about a port.
    void classifiesSystemErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<PortFault>("fault");
        QTest::newRow("EAGAIN: nothing just now") << EAGAIN << PortFault::Transient;
        QTest::newRow("EINTR: interrupted") << EINTR << PortFault::Transient;
        QTest::newRow("EIO: hung up") << EIO << PortFault::DeviceGone;
        QTest::newRow("ENXIO: no such device") << ENXIO << PortFault::DeviceGone;
        QTest::newRow("ENODEV: unplugged") << ENODEV << PortFault::DeviceGone;
        QTest::newRow("EBADF: descriptor gone") << EBADF << PortFault::DeviceGone;
        QTest::newRow("EINVAL: this call failed") << EINVAL << PortFault::Failed;
        QTest::newRow("ENOTTY: not for this port") << ENOTTY << PortFault::Failed;
        QTest::newRow("EACCES: not allowed") << EACCES << PortFault::Failed;
    }

    void classifiesSystemErrors()
    {
        QFETCH(int, error);
        QFETCH(PortFault, fault);
        QCOMPARE(ClassifyPortError(error), fault);
    }

    void classifiesQtErrors_data()
    {
        QTest::addColumn<QSerialPort::SerialPortError>("error");
        QTest::addColumn<PortFault>("fault");
        QTest::newRow("no error: Qt's open and clearError say so too")
            << QSerialPort::NoError << PortFault::Transient;
        QTest::newRow("timeout: a wait found nothing")
            << QSerialPort::TimeoutError << PortFault::Transient;
        QTest::newRow("resource: removed or hung up")
            << QSerialPort::ResourceError << PortFault::DeviceGone;
        QTest::newRow("device not found")
            << QSerialPort::DeviceNotFoundError << PortFault::DeviceGone;
        QTest::newRow("read error") << QSerialPort::ReadError << PortFault::Failed;
        QTest::newRow("write error") << QSerialPort::WriteError << PortFault::Failed;
        QTest::newRow("permission: held by another program")
            << QSerialPort::PermissionError << PortFault::Failed;
        QTest::newRow("unsupported: modem lines on a pty")
            << QSerialPort::UnsupportedOperationError << PortFault::Unrelated;
        QTest::newRow("not open: a call while closed")
            << QSerialPort::NotOpenError << PortFault::Unrelated;
        QTest::newRow("unknown") << QSerialPort::UnknownError << PortFault::Failed;
    }

    void classifiesQtErrors()
    {
        QFETCH(QSerialPort::SerialPortError, error);
        QFETCH(PortFault, fault);
        QCOMPARE(ClassifyPortError(error), fault);
    }

    void settings_data()
    {
        using P = QSerialPort;
        QTest::addColumn<LineSettings>("settings");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("9600,n,8,1")
            << LineSettings{9600, P::NoParity, P::Data8, P::OneStop} << true;
        QTest::newRow("115200,n,8,1")
            << LineSettings{115200, P::NoParity, P::Data8, P::OneStop} << true;
        QTest::newRow("custom 250000")
            << LineSettings{250000, P::NoParity, P::Data8, P::OneStop} << true;
        QTest::newRow("even parity, 7 bits, 2 stop")
            << LineSettings{4800, P::EvenParity, P::Data7, P::TwoStop} << true;
        QTest::newRow("odd parity, 5 bits, 1.5 stop")
            << LineSettings{1200, P::OddParity, P::Data5, P::OneAndHalfStop} << true;
        QTest::newRow("mark parity")
            << LineSettings{300, P::MarkParity, P::Data6, P::OneStop} << true;
        QTest::newRow("space parity")
            << LineSettings{300, P::SpaceParity, P::Data8, P::OneStop} << true;
        QTest::newRow("zero baud") << LineSettings{0, P::NoParity, P::Data8, P::OneStop} << false;
        QTest::newRow("negative baud")
            << LineSettings{-9600, P::NoParity, P::Data8, P::OneStop} << false;
        QTest::newRow("a parity Qt does not name")
            << LineSettings{9600, P::Parity(1), P::Data8, P::OneStop} << false;
        QTest::newRow("9 data bits")
            << LineSettings{9600, P::NoParity, P::DataBits(9), P::OneStop} << false;
        QTest::newRow("4 data bits")
            << LineSettings{9600, P::NoParity, P::DataBits(4), P::OneStop} << false;
        QTest::newRow("no stop bit")
            << LineSettings{9600, P::NoParity, P::Data8, P::StopBits(0)} << false;
    }

    void settings()
    {
        QFETCH(LineSettings, settings);
        QFETCH(bool, accepted);
        MSComm port;
        const LineSettings before{19200, QSerialPort::EvenParity, QSerialPort::Data7,
                                  QSerialPort::TwoStop};
        QVERIFY(port.setSettings(before));
        QCOMPARE(port.setSettings(settings), accepted);
        QVERIFY(port.Settings() == (accepted ? settings : before));
        QCOMPARE(port.BaudRate(), accepted ? settings.baud : before.baud);
        QCOMPARE(port.LastError().isEmpty(), accepted);
    }

    void absentPortFailsWithReason()
    {
        ScratchFolder scratch;
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyACM9"),
                            QDir(scratch.path()).filePath(QStringLiteral("COM4"))));
        MSComm port;
        port.setCommPort(4);
        port.setPortOpen(true);
        QVERIFY(!port.PortOpen());
        QCOMPARE(port.OpenAttempts(), 1);
        // The link is there but the device it names is not: say so, naming the device.
        QCOMPARE(port.LastError(),
                 QStringLiteral(
                     "The device /nonexistent/ttyACM9 that COM4 points at is not connected."));
        QVERIFY(!port.Output("RELAY 01 ON\n"));
        QCOMPARE(port.InBufferCount(), 0);
        QCOMPARE(port.Input(), QByteArray());
    }

    void openFailureSaysWhatToDo_data()
    {
        QTest::addColumn<NotAPort>("there");
        QTest::addColumn<int>("portNumber");
        QTest::addColumn<QString>("reason"); // %1: the working folder

        // A USB user never chose /dev/ttyS199: what is missing is the link.
        QTest::newRow("no COM link")
            << NotAPort::NoEntry << 200
            << "There is no COM200 link in %1, and without one port 200 is /dev/ttyS199: No such "
               "file or directory. For a USB board, make the link: ln -s /dev/ttyACM0 %1/COM200";
        QTest::newRow("link to /dev/null")
            << NotAPort::LinkToDevNull << 4
            << "/dev/null, where COM4 points, is not a serial port. Link COM4 to the board's "
               "device instead: ln -sfn /dev/ttyACM0 %1/COM4";
        QTest::newRow("link to a FIFO")
            << NotAPort::LinkToFifo << 4
            << "%1/fifo, where COM4 points, is not a serial port. Link COM4 to the board's "
               "device instead: ln -sfn /dev/ttyACM0 %1/COM4";
        QTest::newRow("plain file") << NotAPort::PlainFile << 4
                                    << "COM4 in %1 is not a serial port. Link COM4 to the board's "
                                       "device instead: ln -sfn /dev/ttyACM0 %1/COM4";
    }

    void openFailureSaysWhatToDo()
    {
        QFETCH(NotAPort, there);
        QFETCH(int, portNumber);
        QFETCH(QString, reason);
        ScratchFolder scratch;
        const QDir folder(scratch.path());
        const QString entry = folder.filePath(QStringLiteral("COM%1").arg(portNumber));
        switch (there) {
        case NotAPort::NoEntry:
            QVERIFY(!QFileInfo::exists(QStringLiteral("/dev/ttyS199")));
            break;
        case NotAPort::LinkToDevNull:
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), entry));
            break;
        case NotAPort::LinkToFifo:
            QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo"))), 0600), 0);
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("fifo")), entry));
            break;
        case NotAPort::PlainFile:
            scratch.writeFile(QStringLiteral("COM4"), "not a port\n");
            break;
        }
        MSComm port;
        port.setCommPort(std::int16_t(portNumber));
        port.setPortOpen(true);
        QVERIFY(!port.PortOpen());
        QCOMPARE(port.LastError(), reason.arg(scratch.path()));
    }

    void damagedLockFileSaysWhichAndWhat_data()
    {
        QTest::addColumn<Lock>("lock");
        QTest::newRow("empty") << Lock::Empty;
        QTest::newRow("damaged") << Lock::Damaged;
    }

    void damagedLockFileSaysWhichAndWhat()
    {
        QFETCH(Lock, lock);
        OpenedPort opened;
        QVERIFY2(opened.open(), qPrintable(opened.port.LastError()));
        // The lock file that Qt took, wherever it takes them here.
        QString name = QString::fromStdString(opened.board().devicePath()).mid(5);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        QString lockPath;
        for (const char *lockFolder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
            const QString candidate = QLatin1String(lockFolder) + QStringLiteral("/LCK..") + name;
            if (QFileInfo::exists(candidate) && lockPath.isEmpty())
                lockPath = QFileInfo(candidate).absoluteFilePath();
        }
        QVERIFY2(!lockPath.isEmpty(), "no lock file while the port is open");
        opened.port.setPortOpen(false);
        QVERIFY(!QFileInfo::exists(lockPath));

        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (lock == Lock::Damaged)
            file.write("\x01\x02garbage\n");
        file.close();
        opened.port.setPortOpen(true);
        const bool reopened = opened.port.PortOpen();
        const QString reason = opened.port.LastError();
        opened.port.setPortOpen(false);
        QFile::remove(lockPath);
        QVERIFY(!reopened);
        const QString remove = ::getuid() == 0 || QFileInfo(lockPath).ownerId() == ::getuid()
                                   ? QStringLiteral("rm ")
                                   : QStringLiteral("sudo rm ");
        QCOMPARE(reason, QStringLiteral("The lock file %1 is empty or damaged and names no "
                                        "running program. Remove it, then start again: %2%1")
                             .arg(lockPath, remove));
    }

    void busyPortFails()
    {
        OpenedPort first;
        QVERIFY2(first.open(), qPrintable(first.port.LastError()));
        MSComm second;
        second.setCommPort(4);
        second.setPortOpen(true);
        QVERIFY(!second.PortOpen());
        // The lock file names the holder; not a matter of permissions.
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const QString self = QString::fromLocal8Bit(comm.readAll()).trimmed();
        QCOMPARE(second.LastError(),
                 QStringLiteral("%1 is in use by another program: %2 (process %3).")
                     .arg(QString::fromStdString(first.board().devicePath()), self)
                     .arg(QCoreApplication::applicationPid()));
    }

    // HUPCL as the last close left it tells whether the open reset the board; what the
    // program asks for holds through its own close, for the next open to find.
    void hangUpOnClose_data()
    {
        QTest::addColumn<bool>("found");
        QTest::addColumn<HangUpWish>("wish");
        QTest::addColumn<bool>("whileOpen"); // asked for after the open rather than before
        QTest::addColumn<bool>("left");
        for (const bool found : {true, false}) {
            const char *was = found ? "set" : "clear";
            QTest::addRow("%s, untouched", was) << found << HangUpWish::Untouched << false << found;
            for (const bool whileOpen : {false, true}) {
                const char *when = whileOpen ? "while open" : "before the open";
                QTest::addRow("%s, cleared %s", was, when)
                    << found << HangUpWish::Clear << whileOpen << false;
                QTest::addRow("%s, set %s", was, when)
                    << found << HangUpWish::Set << whileOpen << true;
            }
        }
    }

    void hangUpOnClose()
    {
        QFETCH(bool, found);
        QFETCH(HangUpWish, wish);
        QFETCH(bool, whileOpen);
        QFETCH(bool, left);
        ScratchFolder scratch;
        QVERIFY(scratch.startEmulator(4));
        const std::string device = scratch.emulator().devicePath();
        QVERIFY(SetPortHangUpOnClose(device, found));

        MSComm port;
        port.setCommPort(4);
        const auto ask = [&] {
            if (wish != HangUpWish::Untouched)
                port.setHangUpOnClose(wish == HangUpWish::Set);
        };
        if (!whileOpen)
            ask();
        port.setPortOpen(true);
        QVERIFY2(port.PortOpen(), qPrintable(port.LastError()));
        QCOMPARE(port.OpenMayHaveReset(), found);
        if (whileOpen)
            ask();
        QCOMPARE(port.HangUpOnClose(), left);
        port.setPortOpen(false);
        QCOMPARE(PortHangsUpOnClose(device), std::optional<bool>(left));

        // The next open finds what this one left.
        port.setPortOpen(true);
        QVERIFY2(port.PortOpen(), qPrintable(port.LastError()));
        QCOMPARE(port.OpenMayHaveReset(), left);
    }

    void outputIsExactAndInOrder()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QVERIFY(s.port.Output("RELAY3ON\n"));
        QVERIFY(s.port.Output("RELAY3OFF\n"));
        QVERIFY(s.port.Output("STATUS\n"));
        QVERIFY(s.board().waitForLines(3, 2000));
        QCOMPARE(QByteArray::fromStdString(s.board().rawInput()),
                 QByteArray("RELAY3ON\nRELAY3OFF\nSTATUS\n"));
    }

    // No event loop is needed to see what the OS holds.
    void inputSeesOsBytesWithoutEventLoop()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        s.board().send("hello");
        QElapsedTimer t;
        t.start();
        while (s.port.InBufferCount() < 5 && t.elapsed() < 2000)
            QThread::msleep(5);
        QCOMPARE(s.port.InBufferCount(), 5);
        QCOMPARE(s.port.Input(), QByteArray("hello"));
        QCOMPARE(s.port.InBufferCount(), 0);
        QCOMPARE(s.port.Input(), QByteArray());
    }

    // More than the receive buffer, waiting at once (a flood with a late answer behind it):
    // the count sees all of it and one Input takes all of it, in order, leaving nothing for
    // the next request to find.
    void countAndInputSeeEverythingWaiting()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        const QByteArray sent = QByteArray(3000, 'x') + "st=1000000000\r\n";
        s.board().send(sent.toStdString());
        QElapsedTimer t;
        t.start();
        while (s.port.InBufferCount() < sent.size() && t.elapsed() < 5000)
            QThread::msleep(5);
        QCOMPARE(s.port.InBufferCount(), sent.size());
        QCOMPARE(s.port.Input(), sent);
        QCOMPARE(s.port.InBufferCount(), 0);
    }

    // Bytes Qt pulled in while events ran come out first, then what the OS still holds.
    void inputKeepsArrivalOrderAcrossEventProcessing()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        s.board().send("first;");
        pumpFor(100);
        s.board().send("second");
        QVERIFY(s.port.WaitForInput(12, 2000));
        QCOMPARE(s.port.Input(), QByteArray("first;second"));
    }

    void waitForInputReturnsAsSoonAsCountWaits()
    {
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.replyDelayMs = 200;
        OpenedPort s(options);
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QVERIFY(s.port.Output("STATUS\n"));
        QElapsedTimer t;
        t.start();
        QVERIFY(s.port.WaitForInput(13, 2000));
        // Back on the reply, long before the 2 s the wait was allowed.
        QVERIFY2(t.elapsed() >= 150 && t.elapsed() < 1500,
                 qPrintable(QString::number(t.elapsed())));
        QCOMPARE(s.port.Input(), QByteArray("st=0000000000\r\n"));
    }

    void waitForInputTimesOut()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        s.board().send("short");
        QElapsedTimer t;
        t.start();
        QVERIFY(!s.port.WaitForInput(13, 300));
        QVERIFY2(t.elapsed() >= 290 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));
        QCOMPARE(s.port.Input(), QByteArray("short"));
    }

    // Received data raises an event only once RThreshold bytes wait, and only while it is
    // above 0; one event for one fill.
    void receiveEvents_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QList<CommEvent>>("events");
        QTest::newRow("threshold 0: data alone raises nothing") << 0 << 200 << QList<CommEvent>{};
        QTest::newRow("below the threshold") << 5 << 4 << QList<CommEvent>{};
        QTest::newRow("threshold reached") << 5 << 10 << QList<CommEvent>{CommEvent::Receive};
    }

    void receiveEvents()
    {
        QFETCH(int, threshold);
        QFETCH(int, sent);
        QFETCH(QList<CommEvent>, events);
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QList<CommEvent> seen;
        connect(&s.port, &MSComm::OnComm, this, [&] { seen.append(s.port.commEvent()); });
        s.port.setRThreshold(threshold);
        s.board().send(std::string(std::size_t(sent), 'x'));
        if (!events.isEmpty())
            QTRY_COMPARE(seen.count(), events.count());
        pumpFor(300);
        QCOMPARE(seen, events);
        QCOMPARE(s.port.InBufferCount(), sent);
    }

    void fullBufferRaisesEventAndStaysBounded()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QList<CommEvent> seen;
        connect(&s.port, &MSComm::OnComm, this, [&] { seen.append(s.port.commEvent()); });
        s.board().send(std::string(1500, 'z'));
        QTRY_VERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), CommEvent::RxOver);
        const int waiting = s.port.InBufferCount();
        QVERIFY2(waiting >= MSComm::ReceiveBufferSize && waiting <= 1500,
                 qPrintable(QString::number(waiting)));
        QCOMPARE(s.port.Input().size(), waiting);
        // One event for one fill, not one for every chunk read.
        pumpFor(200);
        QCOMPARE(seen.count(), 1);
    }

    // A board streaming faster than the window drains it, read by the window's handlers and
    // by timers in the same rounds of the event loop as the port's own notifications: busy,
    // never gone.
    void floodIsNotALostDevice()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        // Whatever else runs on the thread may leave errno at EAGAIN, as the desktop's own
        // non-blocking wake-up reads do; Qt reads errno when its read finds nothing.
        int pipeFds[2];
        QVERIFY(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0);
        const auto leaveEagain = [&] {
            char byte;
            QCOMPARE(::read(pipeFds[0], &byte, 1), ssize_t(-1));
        };
        QList<CommEvent> seen;
        connect(&s.port, &MSComm::OnComm, this, [&] {
            seen.append(s.port.commEvent());
            (void)s.port.Input();
            leaveEagain();
        });
        s.board().setFlood(200'000);
        pumpFor(1000);
        s.board().setFlood(0);
        QVERIFY2(!seen.contains(CommEvent::DeviceLost), qPrintable(s.port.LastError()));
        QVERIFY(s.port.PortOpen());
        QVERIFY(s.board().floodBytesSent() > 100'000);
        pumpFor(100);
        (void)s.port.Input();
        QVERIFY(s.port.Output("STATUS\n"));
        QVERIFY(s.port.WaitForInput(15, 2000));
        QCOMPARE(s.port.Input(), QByteArray("st=0000000000\r\n"));
        // The port's notifications still run: a real loss is seen with no call made.
        s.board().hangUp();
        QTRY_COMPARE(seen.count(CommEvent::DeviceLost), 1);
        QVERIFY2(s.port.LastError().startsWith(QLatin1String("The device /dev/pts/")),
                 qPrintable(s.port.LastError()));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    // An idle port costs the window's thread nothing: a pty reports no line changes, so the
    // component does not look for any. Counted as the thread's voluntary context switches
    // while its event loop runs for 2 s with nothing to do (250 ms polling made 8).
    void idlePortDoesNotWakeTheThread()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QVERIFY(!s.port.LinePollActive());
        pumpFor(100);
        const auto wakeUps = [] {
            QFile status(QStringLiteral("/proc/self/task/%1/status")
                             .arg(QCoreApplication::applicationPid()));
            if (!status.open(QIODevice::ReadOnly))
                return -1LL;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:"))
                    return line.mid(24).trimmed().toLongLong();
            }
            return -1LL;
        };
        const long long before = wakeUps();
        if (before < 0)
            QSKIP("no per-thread scheduler counts here");
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
        const long long woken = wakeUps() - before;
        qInfo("idle port, 2 s: %lld wake-ups of the window's thread", woken);
        QVERIFY2(woken <= 3, qPrintable(QString::number(woken)));
        // And a loss is still one event, from the descriptor itself.
        QList<CommEvent> seen;
        connect(&s.port, &MSComm::OnComm, this, [&] { seen.append(s.port.commEvent()); });
        s.board().hangUp();
        QTRY_COMPARE(seen, QList<CommEvent>{CommEvent::DeviceLost});
    }

    // An unplugged cable is one event and a port known to be gone, never a storm. After a
    // kernel hang-up reads return 0 and Qt 6.4 can turn that into a storm of read errors.
    void hangUpIsOneEvent_data()
    {
        QTest::addColumn<HangUp>("how");
        QTest::newRow("board closes its end") << HangUp::BoardCloses;
        QTest::newRow("kernel hang-up") << HangUp::KernelHangUp;
    }

    void hangUpIsOneEvent()
    {
        QFETCH(HangUp, how);
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QList<CommEvent> seen;
        connect(&s.port, &MSComm::OnComm, this, [&] { seen.append(s.port.commEvent()); });
        if (how == HangUp::BoardCloses) {
            s.board().hangUp();
        } else {
            const int other =
                ::open(s.board().devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(other >= 0);
            const bool hungUp = ::ioctl(other, TIOCVHANGUP) == 0;
            ::close(other);
            if (!hungUp)
                QSKIP("TIOCVHANGUP needs CAP_SYS_ADMIN");
        }
        QTRY_COMPARE(seen.count(), 1);
        pumpFor(500);
        QCOMPARE(seen, QList<CommEvent>{CommEvent::DeviceLost});
        QVERIFY(!s.port.PortOpen());
        QVERIFY(s.port.DeviceLost());
        QCOMPARE(s.port.LastError(), QStringLiteral("The device %1 was disconnected.")
                                         .arg(QString::fromStdString(s.board().devicePath())));
        QVERIFY(!s.port.Output("RELAY 01 ON\n"));
        QCOMPARE(s.port.InBufferCount(), 0);
    }

    // The same loss noticed inside a blocking wait, with no event loop running.
    void hangUpDuringWait()
    {
        OpenedPort s;
        QVERIFY2(s.open(), qPrintable(s.port.LastError()));
        QSignalSpy events(&s.port, &MSComm::OnComm);
        // jthread: a failed check below returns early and the thread is still joined.
        std::jthread hang([&] {
            QThread::msleep(100);
            s.board().hangUp();
        });
        QElapsedTimer t;
        t.start();
        QVERIFY(!s.port.WaitForInput(13, 3000));
        hang.join();
        QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(s.port.DeviceLost());
        QTRY_COMPARE(events.count(), 1);
        pumpFor(200);
        QCOMPARE(events.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
