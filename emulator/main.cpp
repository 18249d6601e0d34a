// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay-emulator: the relay controller on a pseudo-terminal, for trying the programs without
// the board. Prints the device to open as its first line, then shows the relays live.

#include "boardport/announce.h"
#include "emulator/relay_emulator.h"
#include "link/option_reader.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Goes to stdout for --help and to stderr after an unknown argument. The defaults it names are
// plain text here, so a changed default in RelayEmulator::Options has to be changed here too.
const char usage[] =
    "usage: relay-emulator [--link PATH] [--baud N] [--reply-delay MS] [--boot-delay MS]\n"
    "                      [--silent] [--noise TEXT] [--split N] [--stuck N[,N...]]\n"
    "                      [--chatter MS] [--hang-up-after N] [--byte-gap MS]\n"
    "                      [--banner TEXT] [--banner-after MS] [--ack] [--flood BYTES_PER_S]\n"
    "                      [--quiet] [--help]\n"
    "\n"
    "Plays the relay controller on a pseudo-terminal and prints its device path first.\n"
    "An option's value follows it as the next word or after \"=\" (--baud=9600).\n"
    "  --link PATH        also make a symlink PATH to the device (removed on exit)\n"
    "  --baud N           pace bytes both ways as a line at N baud would (default: unpaced)\n"
    "  --reply-delay MS   wait before answering STATUS\n"
    "  --boot-delay MS    reboot on an open that resets the board: relays off, input ignored\n"
    "                     this long (default 1700); 0: never reboot. An open resets the board\n"
    "                     as DTR does a Uno: the first open, and every open after a close\n"
    "                     that left HUPCL set (as every program leaves it unless it clears it)\n"
    "  --silent           never answer STATUS\n"
    "  --noise TEXT       send TEXT just before every status reply\n"
    "  --split N          send each status reply in N pieces\n"
    "  --stuck N,...      these relays stay off whatever is commanded\n"
    "  --chatter MS       send unsolicited text this often while the port is open\n"
    "  --hang-up-after N  close the line after N received lines\n"
    "  --byte-gap MS      send every byte at least MS after the one before\n"
    "  --banner TEXT      print TEXT and CR LF once after every open that resets the board\n"
    "  --banner-after MS  when the banner comes, counted from the open (default: as boot ends)\n"
    "  --ack              answer each RELAY command with \"Relay N ON\" or \"Relay N OFF\", CR LF\n"
    "  --flood N          while open, stream N bytes a second (never \"st=\") and answer no\n"
    "                     STATUS; SIGUSR1 stops the flood, or starts it again\n"
    "  --quiet            print only the device path\n";

// True only when the whole text is one decimal number from low to high, both included: "9600" can
// pass, while "96x", "+5", " 5" and an empty text cannot. On false, value may already hold a
// number that was out of range, so callers must not use it.
bool parseNumber(std::string_view text, int low, int high, int &value)
{
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

// Reads "1,2" as relays 1 and 2; a relay named twice counts once. An empty item, as in "2," or
// "1,,2", fails in parseNumber. Relays read before a bad item stay in the set, so the set is of
// use only after true.
bool parseRelays(std::string_view text, std::set<int> &relays)
{
    while (true) {
        const std::size_t comma = text.find(',');
        int relay = 0;
        if (!parseNumber(text.substr(0, comma), 1, protocol::RelayCount, relay))
            return false;
        relays.insert(relay);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

std::string clockTime()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

// Keeps a received line on one row: a byte outside 0x20 to 0x7E is written as its hex code, a tab
// as \x09, so control bytes cannot move the cursor or clear the view.
std::string printable(const std::string &text)
{
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        }
    }
    return shown;
}

// The live view: one status line, redrawn in place on a terminal, appended otherwise.
class View
{
public:
    explicit View(RelayEmulator &emulator) : m_emulator(emulator), m_terminal(isatty(STDOUT_FILENO))
    {
    }

    // Runs on the main thread once and then on the emulator's thread, as its onChange callback.
    // The view's mutex is taken first and the emulator's inside stateLine, which works because the
    // emulator calls back with its own mutex released.
    void showState()
    {
        std::lock_guard lock(m_mutex);
        // Back to the first column and erase to the end of the row, so that a shorter line leaves
        // nothing of the old one.
        if (m_terminal)
            std::fputs("\r\033[K", stdout);
        std::fputs(stateLine().c_str(), stdout);
        if (!m_terminal)
            std::fputc('\n', stdout);
        // On a terminal the line has no newline to push it out of stdio's buffer.
        std::fflush(stdout);
    }

    // On a terminal the received line takes the place of the status line, which is drawn again on
    // the row below. The time shown is that of printing, not of arrival.
    void showLine(const RelayEmulator::ReceivedLine &line)
    {
        std::lock_guard lock(m_mutex);
        const std::string text = clockTime() + "  received    " + printable(line.text);
        if (m_terminal)
            std::printf("\r\033[K%s\n%s", text.c_str(), stateLine().c_str());
        else
            std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    // Ends the status line, so that a shell prompt starts on a row of its own. Off a terminal each
    // line already ended with a newline.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        if (m_terminal) {
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }

private:
    std::string stateLine() const
    {
        std::string line = clockTime();
        // A hung-up line also counts as not open, so it is tested first. The three texts are
        // equally long, which keeps what follows in the same column.
        line += m_emulator.hungUp()      ? "  hung up     "
                : m_emulator.slaveOpen() ? "  port open   "
                                         : "  port closed ";
        line += "relays:";
        const auto relays = m_emulator.relays();
        for (std::size_t i = 0; i < relays.size(); ++i)
            line += "  " + std::to_string(i + 1) + (relays[i] ? " ON" : " off");
        return line;
    }

    RelayEmulator &m_emulator;
    const bool m_terminal;
    std::mutex m_mutex;
};

} // namespace

int main(int argc, char *argv[])
{
    RelayEmulator::Options options;
    std::string linkPath;
    bool quiet = false;

    OptionReader arguments(argc, argv);
    while (arguments.next()) {
        const std::string_view arg = arguments.name();
        const char *const given = arguments.word();
        // Ends the program itself when there is no value, so the result is never null for its
        // callers.
        const auto value = [&]() -> const char * {
            const char *text = arguments.value();
            if (!text) {
                std::fprintf(stderr, "relay-emulator: %s needs a value\n", given);
                std::exit(2);
            }
            return text;
        };
        const auto number = [&](int low, int high) {
            const char *text = value();
            int parsed = 0;
            if (!parseNumber(text, low, high, parsed)) {
                std::fprintf(stderr, "relay-emulator: bad value for %s: %s\n",
                             std::string(arg).c_str(), text);
                std::exit(2);
            }
            return parsed;
        };
        // A switch given "=value" is a mistake, not a switch.
        const auto flag = [&] {
            if (arguments.hasInlineValue()) {
                std::fprintf(stderr, "relay-emulator: %s takes no value\n",
                             std::string(arg).c_str());
                std::exit(2);
            }
            // Returned so that flag() can stand in the conditions below; && runs it only once the
            // name has matched, so "--silent=1" ends the program there.
            return true;
        };
        constexpr int most = 1'000'000'000;
        // Acts at once: arguments after it are not looked at, though a bad one before it has
        // already ended the program.
        if ((arg == "--help" || arg == "-h") && flag()) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--link") {
            linkPath = value();
        } else if (arg == "--baud") {
            options.baud = number(0, 10'000'000);
        } else if (arg == "--reply-delay") {
            options.replyDelayMs = number(0, most);
        } else if (arg == "--boot-delay") {
            options.bootDelayMs = number(0, most);
        } else if (arg == "--silent" && flag()) {
            options.silent = true;
        } else if (arg == "--noise") {
            options.noise = value();
        } else if (arg == "--split") {
            options.splitPieces = number(1, 1000);
        } else if (arg == "--stuck") {
            const char *text = value();
            if (!parseRelays(text, options.stuckRelays)) {
                std::fprintf(stderr, "relay-emulator: bad relay list for --stuck: %s\n", text);
                return 2;
            }
        } else if (arg == "--chatter") {
            options.chatterIntervalMs = number(1, most);
        } else if (arg == "--hang-up-after") {
            options.hangUpAfterLines = number(1, most);
        } else if (arg == "--byte-gap") {
            options.byteGapMs = number(0, most);
        } else if (arg == "--banner") {
            // With the line end added here, even an empty TEXT gives a banner: a blank line.
            options.banner = std::string(value()) + "\r\n";
        } else if (arg == "--banner-after") {
            options.bannerAfterMs = number(0, most);
        } else if (arg == "--ack" && flag()) {
            options.ack = true;
        } else if (arg == "--flood") {
            options.floodBytesPerSecond = number(1, 100'000'000);
        } else if (arg == "--quiet" && flag()) {
            quiet = true;
        } else {
            std::fprintf(stderr, "relay-emulator: unknown argument %s\n%s", given, usage);
            return 2;
        }
    }

    // Signals are taken by sigwait below, so the emulator's thread must not get them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    // Done before the emulator starts, as a new thread inherits the mask of the one that makes it.
    // A signal that comes before sigwait stays pending instead of killing the program.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Takes a copy, so options keeps the flood rate asked for after setFlood has changed the
    // emulator's own.
    RelayEmulator emulator(options);
    if (!StartAndAnnounce(emulator, linkPath, "relay-emulator"))
        return 1;

    View view(emulator);
    if (!quiet) {
        emulator.onLine([&view](const RelayEmulator::ReceivedLine &line) { view.showLine(line); });
        emulator.onChange([&view] { view.showState(); });
        view.showState();
    }

    int signal = 0;
    bool flooding = options.floodBytesPerSecond > 0;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
        // With --flood 5000 the first SIGUSR1 sets the rate to 0 and the second sets it back to
        // 5000. Without --flood it stays at 0.
        flooding = !flooding && options.floodBytesPerSecond > 0;
        emulator.setFlood(flooding ? options.floodBytesPerSecond : 0);
    }
    // The callbacks refer to view, so they are taken off and the thread is joined by stop before
    // view goes. finish comes after that, when no callback can redraw the line.
    emulator.onLine(nullptr);
    emulator.onChange(nullptr);
    emulator.stop();
    if (!quiet)
        view.finish();
    return 0;
}
