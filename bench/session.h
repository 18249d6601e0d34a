// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/open_watch.h"
#include "bench/x_display.h"
#include "emulator/relay_emulator.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The setup files the programs read, for a port COM4 at a baud rate.
std::string QuilletSetup(int baud);
std::string BrenlowSetup(int baud);

// The emulator at a baud rate, rebooting on open as a board does or answering at once.
RelayEmulator::Options Paced(int baud, bool reboots);

// One program run: its folder, its emulator linked as COM4, the process.
class Session
{
public:
    Session(const std::filesystem::path &folder, RelayEmulator::Options options);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // With a setup file the emulator is linked in as COM4 first. The rig fails (Fail) when
    // either cannot start.
    void start(const std::string &program, const std::string &setupName, const std::string &setup,
               const std::vector<std::string> &arguments = {});
    void startEmulator();

    // When the program last opened its port (OpenWatch): the start of its settle.
    std::optional<Clock::time_point> waitForSettleStart(Clock::time_point deadline);

    std::filesystem::path com4() const { return m_folder / "COM4"; }
    pid_t pid() const { return m_pid; }
    RelayEmulator &emulator() { return m_emulator; }
    Clock::time_point started;

private:
    std::filesystem::path m_folder;
    RelayEmulator m_emulator;
    OpenWatch m_opens;
    pid_t m_pid = -1;
};
