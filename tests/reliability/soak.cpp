// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay-soak: a long random session of clicks on Quillet against the emulator over a real
// pty, with faults of the board and the line mixed in. After every click it checks that the
// board received exactly the lines the window's rules call for, in order, and that every
// reading left the ON buttons showing the board's relays. Prints one summary line; exits 1
// on any mismatch.
//
//   relay-soak [CLICKS] [--seed N] [--fault-every K] [--silent-every S]

#include "desktop/colour_button.h"
#include "tests/reliability/process_memory.h"
#include "tests/support/program_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace {

// The one warning a click may raise, and then only when it asks a silent board for its states.
// oneClick compares the whole text, so a change of the window's wording counts as a mismatch.
const QString NotResponding = QStringLiteral("Relay Controller on COM 4 Not Responding!");

enum class Action { On, Off, AllOff, Refresh };
enum class Fault { None, Stuck, Split, Noise, Chatter, Slow, Drift, Silent };
// Indexed by click / faultEvery, modulo six. With a fault every 7 clicks, click 7 takes entry 1
// (Stuck), click 14 Noise, and click 42 comes round to Split. Silent stays out because
// --silent-every alone brings it in.
constexpr Fault Rotation[] = {Fault::Split,   Fault::Stuck, Fault::Noise,
                              Fault::Chatter, Fault::Slow,  Fault::Drift};

const char *FaultName(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::Stuck:
        return "stuck";
    case Fault::Split:
        return "split";
    case Fault::Noise:
        return "noise";
    case Fault::Chatter:
        return "chatter";
    case Fault::Slow:
        return "slow";
    case Fault::Drift:
        return "drift";
    case Fault::Silent:
        return "silent";
    }
    return "?";
}

// A fault that may spoil a reading, so that the window rightly asks again. A board that
// answers in 400 ms is answered on the first request.
bool MayRepeatStatus(Fault fault)
{
    return fault == Fault::Split || fault == Fault::Noise || fault == Fault::Chatter ||
           fault == Fault::Silent;
}

// faultEvery is a divisor in chooseFault and must stay above zero; silentEvery may be 0, which
// means no silent clicks.
struct Settings {
    int clicks = 300;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    int faultEvery = 7;
    int silentEvery = 0;
};

// Returns false at the first argument it cannot use, by which time settings may already hold the
// values before it. An option given twice keeps its last value.
bool ParseArguments(const QStringList &given, Settings &settings)
{
    // "--seed 7" and "--seed=7" alike.
    QStringList arguments;
    for (const QString &argument : given) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (argument.startsWith(QLatin1String("--")) && equals > 0)
            arguments << argument.left(equals) << argument.mid(equals + 1);
        else
            arguments << argument;
    }
    // Starts at 1 because entry 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Takes the value after the option and moves i past it, so that the loop does not read it
        // again as a click count. An option at the end of the line has no value and fails. The
        // unary plus in the decltype gives the plain value type, without the reference, for the
        // cast.
        const auto number = [&](auto &target) {
            bool ok = false;
            if (i + 1 < arguments.size())
                target = decltype(+target)(arguments[++i].toULongLong(&ok));
            return ok;
        };
        bool ok = true;
        // seedGiven is kept apart from the value, so that an explicit seed of 0 is used and not
        // replaced by a random one.
        if (argument == QLatin1String("--seed")) {
            ok = number(settings.seed);
            settings.seedGiven = true;
        } else if (argument == QLatin1String("--fault-every")) {
            ok = number(settings.faultEvery) && settings.faultEvery > 0;
        } else if (argument == QLatin1String("--silent-every")) {
            ok = number(settings.silentEvery);
        } else {
            // Whatever is not a known option must be the click count. A misspelt option therefore
            // fails the conversion and the command line is refused.
            settings.clicks = argument.toInt(&ok);
            ok = ok && settings.clicks > 0;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Every random choice comes from the one generator, in a fixed order that does not depend on
// timing. The same seed, click count and fault intervals thus give the same faults and clicks; an
// added or moved pick() changes what an old seed replays.
class Soak
{
public:
    explicit Soak(const Settings &settings) : m_settings(settings), m_rng(settings.seed) {}

    // A warning during the load already fails the start, since the session has to begin from a
    // window that read its board.
    bool start() { return m_run.load() && m_run.platform.messages.isEmpty() && m_run.show(); }

    int run()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        const ProcessMemory start = ProcessMemory::now();
        ProcessMemory warm = start;
        // Zero for fewer than 5 clicks. The test for 1000 clicks below comes first in its
        // condition and so keeps click % fifth from dividing by zero.
        const int fifth = m_settings.clicks / 5;
        for (int click = 1; click <= m_settings.clicks; ++click) {
            oneClick(click);
            // The warm figure is taken after a tenth of the clicks, click 30 of 300, and after the
            // first click in runs shorter than 20. Growth from there to the end leaves out what
            // the first clicks allocate.
            if (click == std::max(1, m_settings.clicks / 10))
                warm = ProcessMemory::now();
            // A run of 1000 clicks reports after 200, 400, 600 and 800; the summary stands in for
            // the last fifth.
            if (m_settings.clicks >= 1000 && click % fifth == 0 && click < m_settings.clicks) {
                std::printf("relay-soak: after %d clicks: VmRSS %lld KiB, %d mismatches\n", click,
                            ProcessMemory::now().rssKiB, m_mismatches);
                std::fflush(stdout);
            }
        }
        const ProcessMemory end = ProcessMemory::now();

        std::printf(
            "relay-soak: seed=%llu clicks=%d commands-checked=%d readings-checked=%d mismatches=%d "
            "faults=%d (stuck %d, split %d, noise %d, chatter %d, slow %d, drift %d, silent %d) "
            "status-repeats=%d warnings=%d vmrss-start=%lldKiB vmrss-warm=%lldKiB "
            "vmrss-end=%lldKiB "
            "vmhwm=%lldKiB seconds=%.1f\n",
            static_cast<unsigned long long>(m_settings.seed), m_settings.clicks, m_commandsChecked,
            m_readingsChecked, m_mismatches, m_faultCount, count(Fault::Stuck), count(Fault::Split),
            count(Fault::Noise), count(Fault::Chatter), count(Fault::Slow), count(Fault::Drift),
            count(Fault::Silent), m_statusRepeats, m_warnings, start.rssKiB, warm.rssKiB,
            end.rssKiB, end.hwmKiB, elapsed.elapsed() / 1000.0);
        std::fflush(stdout);
        // The memory figures are for the reader: they do not affect the exit code.
        return m_mismatches == 0 ? 0 : 1;
    }

private:
    int count(Fault fault) const
    {
        // The map holds only faults that have occurred, so a missing key counts as 0.
        const auto found = m_faults.find(fault);
        return found == m_faults.end() ? 0 : found->second;
    }

    // Both ends are included: pick(1, 10) can give relay 1 as well as relay 10.
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_rng); }

    ColourButton *button(const QString &name) const { return m_run.button(name); }
    ColourButton *on(int relay) const { return m_run.onButton(relay); }
    QString shown() const { return m_run.shown(); }

    Fault chooseFault(int click)
    {
        // Silence goes before the rotation. With --fault-every 7 and --silent-every 21, click 21
        // is silent and its turn in the rotation, Chatter, is skipped.
        if (m_settings.silentEvery > 0 && click % m_settings.silentEvery == 0)
            return Fault::Silent;
        if (click % m_settings.faultEvery != 0)
            return Fault::None;
        return Rotation[std::size_t(click / m_settings.faultEvery) % std::size(Rotation)];
    }

    // Sets the board and the line up for this click's fault; the faults of the click before
    // are cleared, stuck relays excepted.
    void arm(Fault fault)
    {
        RelayEmulator &board = m_run.board();
        std::string noise;
        int pieces = 1;
        int gapMs = 0;
        int delayMs = 0;
        switch (fault) {
        // m_stuck outlives the click: the relay stays stuck through the clicks and faults that
        // follow, until the next Stuck turn. The turn that frees it is counted as a stuck fault
        // too.
        case Fault::Stuck: {
            // Every other time a relay gets stuck; in between the stuck one comes free.
            if (m_stuck.empty()) {
                m_stuck.insert(pick(1, 10));
            } else {
                m_stuck.clear();
            }
            break;
        }
        case Fault::Split:
            pieces = pick(2, 6);
            gapMs = pick(10, 40);
            break;
        case Fault::Noise: {
            const int length = pick(1, 40);
            for (int i = 0; i < length; ++i) {
                const char byte = static_cast<char>(pick(0, 255));
                noise += byte == 's' ? 'S' : byte; // "st=" in noise would be a reading of its own
            }
            break;
        }
        case Fault::Slow:
            delayMs = 400;
            break;
        // Sent once, here, rather than set as a mode of the board. The short wait runs the event
        // loop, so part of the burst may reach the window before the click. 200 lines come to 2490
        // bytes.
        case Fault::Chatter: {
            std::string burst;
            const int lines = pick(1, 200);
            for (int i = 0; i < lines; ++i)
                burst += "chatter " + std::to_string(i) + "\r\n";
            board.send(burst);
            QTest::qWait(2);
            break;
        }
        // Flips a relay without the window being told, so its buttons are out of date until the
        // next reading. A stuck relay is left alone, though the click still counts as a drift.
        case Fault::Drift: {
            const int relay = pick(1, 10);
            if (!m_stuck.contains(relay))
                board.setRelay(relay, !board.relays()[std::size_t(relay - 1)]);
            break;
        }
        case Fault::None:
        case Fault::Silent:
            break;
        }
        // All the settings are written on each click, whatever the fault, so the defaults above
        // undo what the last click set.
        board.setNoise(noise);
        board.setSplit(pieces, gapMs);
        board.setReplyDelayMs(delayMs);
        board.setStuckRelays(m_stuck);
        board.setSilent(fault == Fault::Silent);
    }

    // Works out from the buttons what the click should send and show, clicks, then compares that
    // with the board's log, the warnings and the window. All differences of one click are gathered
    // into one report.
    void oneClick(int click)
    {
        const Fault fault = chooseFault(click);
        if (fault != Fault::None) {
            ++m_faultCount;
            ++m_faults[fault];
        }
        // Comes before the buttons are read below, because arming Chatter runs the event loop and
        // Drift changes the board.
        arm(fault);

        // 1 to 40 is ON, 41 to 75 OFF, 76 to 85 ALL OFF and 86 to 100 REFRESH.
        const int roll = pick(1, 100);
        const Action action = roll <= 40   ? Action::On
                              : roll <= 75 ? Action::Off
                              : roll <= 85 ? Action::AllOff
                                           : Action::Refresh;
        // Drawn even for ALL OFF and REFRESH, which do not use it, so the action does not change
        // how many numbers a click takes.
        const int relay = pick(1, 10);

        // What the window's rules call for, from what its buttons show before the click.
        const QString before = shown();
        QStringList commands;
        bool queries = true;
        QString afterHandler = before; // what the buttons show if the reading fails
        ColourButton *target = nullptr;
        QString what;
        switch (action) {
        case Action::On:
            target = on(relay);
            what = QStringLiteral("ON(%1)").arg(relay);
            // ON for a relay already shown on is the one click that must send nothing at all, not
            // even a STATUS.
            if (before[relay - 1] == '0') {
                commands << QStringLiteral("RELAY%1ON").arg(relay);
                afterHandler[relay - 1] = '1';
            } else {
                queries = false;
            }
            break;
        case Action::Off:
            target = button(QStringLiteral("cmdOFF(%1)").arg(relay));
            what = QStringLiteral("OFF(%1)").arg(relay);
            // OFF for a relay already shown off sends no command but still asks for the states, so
            // queries stays true.
            if (before[relay - 1] == '1')
                commands << QStringLiteral("RELAY%1OFF").arg(relay);
            afterHandler[relay - 1] = '0';
            break;
        case Action::AllOff:
            target = button(QStringLiteral("cmdAllOff"));
            what = QStringLiteral("ALL OFF");
            for (int i = 1; i <= 10; ++i)
                commands << QStringLiteral("RELAY%1OFF").arg(i);
            afterHandler.fill('0');
            break;
        case Action::Refresh:
            target = button(QStringLiteral("cmdRefresh"));
            what = QStringLiteral("REFRESH");
            break;
        }

        // Cleared after arm() and right before the click, so that the lines and warnings checked
        // below belong to this click.
        m_run.board().clearLog();
        m_run.platform.messages.clear();
        QTest::mouseClick(target, Qt::LeftButton);
        // A late or split reply must be out before the lines are taken, or it would spill
        // into the next click.
        m_run.board().waitOutputIdle(2000);
        const QStringList sent = received();

        QStringList problems;
        // Moves on only when a line matches. If RELAY1OFF is missing from an ALL OFF, RELAY2OFF is
        // still there for the next comparison, and one problem is noted instead of ten.
        qsizetype at = 0;
        for (const QString &command : commands) {
            if (at < sent.size() && sent[at] == command)
                ++at;
            else
                problems << QStringLiteral("expected %1").arg(command);
        }
        int requests = 0;
        while (at < sent.size() && sent[at] == QLatin1String("STATUS")) {
            ++at;
            ++requests;
        }
        // Commands must all come before the requests, so a command after a STATUS ends up here.
        // Only the first such line is named.
        if (at < sent.size())
            problems << QStringLiteral("unexpected %1").arg(sent[at]);
        if (queries && requests == 0)
            problems << QStringLiteral("no STATUS");
        if (!queries && requests > 0)
            problems << QStringLiteral("STATUS where none was due");
        if (requests > 1 && !MayRepeatStatus(fault))
            problems << QStringLiteral("STATUS %1 times").arg(requests);
        // Counts every line the board took, STATUS included.
        m_commandsChecked += int(sent.size());
        m_statusRepeats += std::max(0, requests - 1);
        m_warnings += int(m_run.platform.messages.size());

        const bool answered = queries && fault != Fault::Silent;
        QStringList warnings;
        for (const Message &message : m_run.platform.messages)
            warnings << message.text;
        // Exactly one warning is due, however often the request was repeated. An ON click that
        // asks nothing must stay quiet even when the board is silent.
        if (fault == Fault::Silent && queries) {
            if (warnings != QStringList{NotResponding})
                problems << QStringLiteral("warnings [%1], expected Not Responding")
                                .arg(warnings.join(QLatin1String(", ")));
        } else if (!warnings.isEmpty()) {
            problems << QStringLiteral("warnings [%1]").arg(warnings.join(QLatin1String(", ")));
        }

        const QString now = shown();
        // After a reading the board decides, not the command. With relay 3 stuck off, ON(3) leaves
        // afterHandler with a 1 there, but the window must go back to 0.
        if (answered) {
            const QString board = m_run.boardRelays();
            ++m_readingsChecked;
            if (now != board)
                problems << QStringLiteral("shows %1, board has %2").arg(now, board);
            const QString status = m_run.statusText();
            if (status != board)
                problems << QStringLiteral("status text %1, board has %2").arg(status, board);
        } else if (now != afterHandler) {
            // Without a reading the buttons keep what the click itself set: from all off, ON(3) on
            // a silent board must show 0010000000.
            problems
                << QStringLiteral("shows %1 without a reading, expected %2").arg(now, afterHandler);
        }

        if (!problems.isEmpty()) {
            ++m_mismatches;
            // Only the first 20 mismatches are printed; the count goes on and decides the exit
            // code.
            if (m_mismatches <= 20) {
                std::printf("mismatch at click %d (%s, fault %s, shown before %s): %s; lines: %s\n",
                            click, qPrintable(what), FaultName(fault), qPrintable(before),
                            qPrintable(problems.join(QLatin1String("; "))),
                            qPrintable(sent.join(QLatin1Char(' '))));
            }
        }
    }

    // The lines the board took for this click, all of them in.
    QStringList received() { return m_run.received(); }

    Settings m_settings;
    std::mt19937_64 m_rng;
    ProgramRun m_run{SetupVariant::Quillet};
    // Empty or a single relay; arm() hands it to the board on each click.
    std::set<int> m_stuck;
    std::map<Fault, int> m_faults;
    int m_faultCount = 0;
    int m_commandsChecked = 0;
    int m_readingsChecked = 0;
    int m_statusRepeats = 0;
    int m_warnings = 0;
    int m_mismatches = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Settings settings;
    if (!ParseArguments(QApplication::arguments(), settings)) {
        std::fprintf(
            stderr, "usage: relay-soak [CLICKS] [--seed N] [--fault-every K] [--silent-every S]\n");
        return 2;
    }
    if (!settings.seedGiven)
        settings.seed = std::random_device{}();
    // Printed and flushed before the window starts, so that the seed is known even if the run
    // hangs or crashes.
    std::printf("relay-soak: seed %llu, %d clicks, a fault every %d clicks%s\n",
                static_cast<unsigned long long>(settings.seed), settings.clicks,
                settings.faultEvery,
                settings.silentEvery > 0
                    ? qPrintable(QStringLiteral(", silence every %1").arg(settings.silentEvery))
                    : "");
    std::fflush(stdout);

    Soak soak(settings);
    // Exit code 2 means that the session never ran, for bad arguments or a failed start; 1 is kept
    // for mismatches.
    if (!soak.start()) {
        std::fprintf(stderr, "relay-soak: the window did not start against the emulator\n");
        return 2;
    }
    return soak.run();
}
