// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/session.h"

#include "bench/measure.h"
#include "bench/samples.h"
#include "link/protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The programs open the port twice in a row (open, close, open); the settle starts at the
// last open, which follows the first within a millisecond.
constexpr auto OpensQuietFor = 20ms;

// Runs one program against an emulated board and tells when it opened its port. Session::start
// writes the setup file, links the emulator into the folder and sets an inotify watch on the
// device, all before the launch, so that no open goes unseen. waitForSettleStart then reads that
// watch, and the destructor ends the program before it stops the emulator.
void WriteFile(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

std::string QuilletSetup(int baud)
{
    std::string text = "4\r\n" + std::to_string(baud) + "\r\n";
    for (int i = 1; i <= protocol::RelayCount; ++i)
        text += "Channel " + std::to_string(i) + "\r\n";
    return text;
}

std::string BrenlowSetup(int baud)
{
    return "4\r\n" + std::to_string(baud) + "\r\n5\r\n";
}

RelayEmulator::Options Paced(int baud, bool reboots)
{
    RelayEmulator::Options options;
    options.baud = baud;
    // Only the boot delay is changed here; a board that reboots keeps the emulator's own default.
    if (!reboots)
        options.bootDelayMs = 0;
    return options;
}

Session::Session(const fs::path &folder, RelayEmulator::Options options)
    : m_folder(folder), m_emulator(std::move(options))
{
    fs::create_directories(folder);
}

Session::~Session()
{
    EndProgram(m_pid);
    m_emulator.stop();
    if (m_opens >= 0)
        close(m_opens);
}

bool Session::start(const std::string &program, const std::string &setupName,
                    const std::string &setup, const std::vector<std::string> &arguments)
{
    // Without a setup name no emulator is started here, and unless startEmulator was called
    // separately m_opens stays -1 and waitForSettleStart returns nothing at once.
    if (!setupName.empty()) {
        WriteFile(m_folder / setupName, setup);
        if (!startEmulator())
            return false;
    }
    // Taken before the launch, so that times counted from it include creating the process.
    started = Clock::now();
    m_pid =
        StartProgram(program, arguments, m_folder.string(), (m_folder / "program.log").string());
    if (m_pid <= 0) {
        Fail("cannot start " + program);
        return false;
    }
    return true;
}

bool Session::startEmulator()
{
    if (!m_emulator.start() || !m_emulator.link((m_folder / "COM4").string())) {
        Fail("emulator: " + m_emulator.error());
        return false;
    }
    // The kernel tells the moment the program opens the device; the emulator only notices
    // at its next look.
    m_opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_opens < 0 || inotify_add_watch(m_opens, m_emulator.devicePath().c_str(), IN_OPEN) < 0) {
        Fail("cannot watch " + m_emulator.devicePath() + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

std::optional<Clock::time_point> Session::waitForSettleStart(Clock::time_point deadline)
{
    std::optional<Clock::time_point> last;
    while (m_opens >= 0) {
        char events[4096];
        if (read(m_opens, events, sizeof events) > 0) {
            // The time is that of the read, not of the open itself, so this must already be
            // waiting when the program opens its port.
            last = Clock::now();
            continue;
        }
        // Each open restarts the quiet time: opens at 100 and 101 ms give 101, returned at about
        // 121. Before the first open only the deadline counts.
        const auto until = last ? std::min(deadline, *last + OpensQuietFor) : deadline;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_opens, POLLIN, 0};
        // Rounded up to whole milliseconds: with 400 µs left, a timeout of 0 would make the loop
        // spin.
        poll(&p, 1, int(left.count() / 1000) + 1);
    }
    return last;
}
