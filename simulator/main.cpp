// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// uno-sim: an Arduino Uno running the relay controller firmware in simulation, on a
// pseudo-terminal. Prints the device to open as its first line, then every relay change.

#include "boardport/announce.h"
#include "link/option_reader.h"
#include "simulator/simulated_uno.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>

namespace {

// Goes out through fputs or as a %s argument, never as a format, so a percent sign in this text
// would print as it stands.
const char usage[] =
    "usage: uno-sim [FIRMWARE.elf|FIRMWARE.hex] [--bootloader OPTIBOOT.hex] [--link PATH]\n"
    "               [--realtime|--free] [--boot-drop MS] [--active-low] [--quiet] [--help]\n"
    "\n"
    "Runs an ATmega328P at 16 MHz in simavr with the firmware and bridges its serial port to a\n"
    "pseudo-terminal, whose path is printed first. Opening the port resets the board as DTR\n"
    "does on a real Uno: unless the program that closed it last cleared HUPCL. The relays are\n"
    "on the firmware's pins (relay_config.h); every change is printed with its simulated time\n"
    "and the host's monotonic clock (CLOCK_MONOTONIC, seconds) as the pin changed. An option's\n"
    "value follows it as the next word or after \"=\" (--link=./COM4).\n"
    "  --bootloader HEX   load this boot section and start there (as the BOOTRST fuse does), so\n"
    "                     that avrdude -c arduino can flash through the port; the firmware may\n"
    "                     then be left out (a blank board)\n"
    "  --link PATH        also make a symlink PATH to the device (removed on exit)\n"
    "  --realtime         hold the simulation to the wall clock (the default)\n"
    "  --free             run as fast as the machine allows\n"
    "  --boot-drop MS     without a bootloader: ignore input this long after each reset, as\n"
    "                     the Uno's bootloader does (default 1700)\n"
    "  --active-low       a relay is on while its pin drives low\n"
    "  --quiet            print only the device path\n";

// One digit for each relay, relay 1 first: of four relays with only the second on, the text is
// 0100.
std::string row(const SimulatedUno::Relays &relays)
{
    std::string text;
    for (bool on : relays)
        text += on ? '1' : '0';
    return text;
}

} // namespace

// Returns 2 for a command line it cannot use, 1 when the start or the announcement fails, and 0
// after --help or a stop signal.
int main(int argc, char **argv)
{
    SimulatedUno::Options options;
    // Set before the options are read, so that --free can undo it. Of --realtime and --free, the
    // last one given wins.
    options.realtime = true;
    std::string linkPath;
    bool quiet = false;
    OptionReader arguments(argc, argv);
    while (arguments.next()) {
        const std::string_view arg = arguments.name();
        const char *const given = arguments.word();
        const auto unusable = [&] {
            std::fprintf(stderr, "uno-sim: unknown or incomplete option %s\n\n%s", given, usage);
            return 2;
        };
        // A switch takes no "=value"; an option needs one.
        const bool bare = !arguments.hasInlineValue();
        if ((arg == "--help" || arg == "-h") && bare) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--bootloader" || arg == "--link" || arg == "--boot-drop") {
            const char *value = arguments.value();
            if (!value)
                return unusable();
            if (arg == "--bootloader") {
                options.bootloader = value;
            } else if (arg == "--link") {
                linkPath = value;
            } else {
                const std::string_view text = value;
                // Accepts the value only if the number takes up all of it: 1700ms stops at the m
                // and is refused, as are an empty value and a number too large for the field. A
                // value of -5 parses, so the sign needs its own check.
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), options.bootDropMs);
                if (error != std::errc() || end != text.data() + text.size() ||
                    options.bootDropMs < 0) {
                    std::fprintf(stderr, "uno-sim: --boot-drop wants milliseconds, not %s\n",
                                 value);
                    return 2;
                }
            }
        } else if (arg == "--realtime" && bare) {
            options.realtime = true;
        } else if (arg == "--free" && bare) {
            options.realtime = false;
        } else if (arg == "--active-low" && bare) {
            options.activeLow = true;
        } else if (arg == "--quiet" && bare) {
            quiet = true;
        } else if (!arg.empty() && arg[0] != '-' && options.firmware.empty()) {
            // Only the first word without a dash gets here. Once the firmware is set, a second one
            // falls through to the refusal below.
            options.firmware = given;
        } else {
            // A switch given a value, such as --quiet=1, ends here too, because bare is false for
            // it.
            return unusable();
        }
    }
    // Either image is enough to run: a bootloader alone starts a board with no firmware.
    if (options.firmware.empty() && options.bootloader.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }

    // The stop signals are taken by sigwait below. Blocked before the simulation's threads
    // start, so that they inherit the block: a signal that reached one of them would set a
    // flag the main thread never looks at again, and one that came before the wait would be
    // lost; blocked, it waits for sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The constructor only keeps the options; the chip and its thread come with start(). Callbacks
    // set here are therefore in place before the first relay change.
    SimulatedUno uno(options);
    std::mutex printing;
    if (!quiet) {
        // Runs on the simulation's thread, from publish(), which has released its own mutex by
        // then, so relays() can lock it. The row shows the state last published, not the one at
        // this edge: if relays 1 and 2 switch on in the same slice, both lines show both on.
        uno.onRelayEdge([&](const SimulatedUno::RelayEdge &edge) {
            std::lock_guard lock(printing);
            std::printf("relay %d %s at %.3f s   %s   host %.6f s\n", edge.relay,
                        edge.on ? "on " : "off", edge.simSeconds, row(uno.relays()).c_str(),
                        std::chrono::duration<double>(edge.wall.time_since_epoch()).count());
            // Standard output is usually buffered in blocks when it is a pipe; without the flush a
            // reading script would see the change late.
            std::fflush(stdout);
        });
        // publish() hands over notes before edges, so a reset is printed ahead of the relay
        // changes published with it.
        uno.onNote([&](const std::string &text) {
            std::lock_guard lock(printing);
            std::printf("%s\n", text.c_str());
            std::fflush(stdout);
        });
    }
    {
        // The device path is the first line, before anything the running board reports.
        std::lock_guard lock(printing);
        // A callback that comes during this call waits for the mutex until the block ends. It
        // holds none of the simulation's locks meanwhile, so uno can still be queried here.
        if (!StartAndAnnounce(uno, linkPath, "uno-sim"))
            return 1;
    }

    int signal = 0;
    // sigwait returns an error number, not a signal, when it fails, hence the loop. Any one of the
    // three signals ends the run, and which one it was makes no difference.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    const double simulated = uno.simulatedSeconds();
    // Joins the simulation's thread, so no callback can print after the closing line or use the
    // printing mutex, which is destroyed before uno. This is also why the last printf needs no
    // lock.
    uno.stop();
    if (!quiet)
        std::printf("stopped after %.3f s of simulated time\n", simulated);
    return 0;
}
