// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/desktop_platform.h"

#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono;

// How long after the moment its tick reached the end a wait of waitMs returned, in ms; the
// best of up to `attempts` tries, stopping once one ends within goodEnough, so that the
// scheduling delays of a loaded machine do not count: a wait that is late by its own making
// is late every time.
double Lateness(DesktopPlatform &platform, int waitMs, int attempts = 2, double goodEnough = 0)
{
    double best = 1e9;
    for (int attempt = 0; attempt < attempts && best > goodEnough; ++attempt) {
        const std::uint32_t start = platform.tickCount();
        const auto due = steady_clock::time_point(
            duration_cast<steady_clock::duration>(milliseconds(start + waitMs)));
        platform.processEvents(waitMs);
        const auto returned = steady_clock::now();
        // Never before the tick has gone on by the time asked: the settle counts ticks.
        if (platform.tickCount() - start < std::uint32_t(waitMs))
            return -1;
        best = std::min(best, duration<double, std::milli>(returned - due).count());
    }
    return best;
}

} // namespace

class TestDesktopPlatform : public QObject
{
    Q_OBJECT

private slots:
    // A long wait ends as close to its tick as a short one does: a poll's own time-out
    // would end it 0.1 % late (1 ms of a second), and one timed from the call up to a
    // millisecond past the tick.
    void aLongWaitEndsOnItsTick()
    {
        // 32-bit ticks stand for the clock's milliseconds only while it has not wrapped.
        if (duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() >> 32)
            QSKIP("the steady clock is past 2^32 ms; the ticks have wrapped");
        DesktopPlatform platform;
        const double shortWait = Lateness(platform, 20);
        const double longWait = Lateness(platform, 1000, 6, shortWait + 0.5);
        QVERIFY2(shortWait >= 0 && longWait >= 0, "a wait ended before its tick");
        QVERIFY2(longWait <= shortWait + 0.5,
                 qPrintable(QStringLiteral("a 1000 ms wait ended %1 ms after its tick, a 20 ms "
                                           "one %2 ms")
                                .arg(longWait)
                                .arg(shortWait)));
    }

    // A wait in microseconds ends on time, not on the next tick: started just after a tick
    // began, a wait of whole milliseconds would end up to 1 ms past its time.
    void aFineWaitEndsOnTime()
    {
        DesktopPlatform platform;
        const std::uint64_t fine = platform.tickMicroseconds();
        QVERIFY(platform.tickCount() - std::uint32_t(fine / 1000) <= 1);
        // A busy host can make any one wait late; a wait on the tick is late every time. So
        // the best of up to twenty.
        double best = 1e9;
        for (int attempt = 0; attempt < 20 && best >= 0.4; ++attempt) {
            const std::uint32_t tick = platform.tickCount();
            while (platform.tickCount() == tick) {
            }
            const auto from = steady_clock::now();
            platform.processEventsFor(20'100);
            const double took = duration<double, std::milli>(steady_clock::now() - from).count();
            QVERIFY2(took >= 20.1, qPrintable(QString::number(took)));
            best = std::min(best, took - 20.1);
        }
        QVERIFY2(best < 0.4, qPrintable(QStringLiteral("ended %1 ms late").arg(best)));
    }

    // Events that come during the wait are handled, and end it.
    void anEventEndsTheWait()
    {
        DesktopPlatform platform;
        bool fired = false;
        QTimer::singleShot(30, [&] { fired = true; });
        const auto from = steady_clock::now();
        platform.processEvents(2000);
        QVERIFY(fired);
        QVERIFY(steady_clock::now() - from < milliseconds(1500));
    }
};

QTEST_MAIN(TestDesktopPlatform)
#include "tst_desktop_platform.moc"
