// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/session.h"

#include "bench/measure.h"
#include "bench/samples.h"
#include "link/protocol.h"

#include <fstream>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The programs open the port twice in a row (open, close, open); the settle starts at the
// last open, which follows the first within a millisecond.
constexpr auto OpensQuietFor = 20ms;

void WriteFile(const fs::path &path, const std::string &text)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before start launches the program that reads it.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

std::string QuilletSetup(int baud)
{
    // At 9600 this gives "4", "9600", "Channel 1" and so on, one name for each relay, every line
    // ended by CR LF.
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
    // Otherwise the emulator's own default boot delay stays in force.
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
    // The program goes first, so that its port does not vanish under it while it still runs.
    EndProgram(m_pid);
    m_emulator.stop();
}

void Session::start(const std::string &program, const std::string &setupName,
                    const std::string &setup, const std::vector<std::string> &arguments)
{
    // Both the setup file and the COM4 link must be there before the process starts. Without a
    // setup name the setup text is ignored and no emulator is started; a caller that needs one
    // calls startEmulator itself.
    if (!setupName.empty()) {
        WriteFile(m_folder / setupName, setup);
        startEmulator();
    }
    // Taken before the process is created, so that figures counted from here include the cost of
    // creating it.
    started = Clock::now();
    m_pid =
        StartProgram(program, arguments, m_folder.string(), (m_folder / "program.log").string());
    if (m_pid <= 0)
        Fail("cannot start " + program);
}

void Session::startEmulator()
{
    // The watch needs the device path, so it comes after the emulator's start; start() calls this
    // before it launches the program, so the program's first open is already watched.
    if (!m_emulator.start() || !m_emulator.link((m_folder / "COM4").string()))
        Fail("emulator: " + m_emulator.error());
    if (!m_opens.start(m_emulator.devicePath()))
        Fail(m_opens.error());
}

std::optional<Clock::time_point> Session::waitForSettleStart(Clock::time_point deadline)
{
    return m_opens.lastOpen(deadline, OpensQuietFor);
}
