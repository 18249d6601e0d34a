// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "link/protocol.h"

#include <cstdint>

// The relay link's times, each written once: the board's start after an open, a write's
// deadline, a status reading's waits, and so the slowest and fastest lines the programs accept.

// Settle time after the port opens; the board resets on open and needs it.
constexpr std::uint32_t SettleMs = 3000;
// After a reset the bootloader takes the line as its own, about 1.7 s on a real Uno (1.4 s on
// the simulated one), and a stray byte then can overwrite the sketch: nothing is sent for this
// long. 0.3 s over the slowest measured.
constexpr std::uint32_t BootloaderListensMs = 2000;
// How long a real Uno's bootloader keeps the line after a reset before the sketch runs; the
// board's stand-ins (the emulator, the simulated Uno without a bootloader image) take no
// input for this long after a reset, as the real board drops it.
constexpr std::uint32_t UnoBootMs = 1700;
static_assert(UnoBootMs < BootloaderListensMs, "the quiet time outlasts the bootloader");
// A restart on purpose holds DTR down this long between the close and the open, as avrdude
// does before it talks to a bootloader.
constexpr std::uint32_t RestartDtrDownMs = 250;

// How long a write may take before the device counts as taking no data: the line time of the
// bytes at the baud rate (10 bits a byte), plus two seconds. Generous, so that only a device
// that stopped taking data meets it.
constexpr std::int64_t WriteDeadlineMs(std::int64_t bytes, long baud)
{
    return 2000 + bytes * 10 * 1000 / (baud > 0 ? baud : 1);
}

// A reading gives up after about this long in all (each attempt waits its whole time).
constexpr int StatusGiveUpMs = 3000;
// A board slower than this is asked again, and its late answer to the first request can then
// be read by the next reading as its own.
constexpr int ControllerAnswersWithinMs = 400;

// How long one status attempt waits for its reply at a baud rate: long enough for a
// controller that answers within 400 ms, plus the line time of the request and the reply
// (10 bits a byte) counted twice for slack.
constexpr int StatusReplyTimeoutMs(long baud)
{
    const long rate = baud > 0 ? baud : 1;
    const long lineMs =
        (long(protocol::StatusRequestBytes + protocol::StatusReplyMinimum) * 10 * 1000 + rate - 1) /
        rate;
    return int(ControllerAnswersWithinMs + 50 + 2 * lineMs);
}

// The slowest rate at which one whole attempt fits in a reading's time: 157 baud. On slower
// lines one attempt alone would block the window for longer than a reading may take
// (400.45 s at 1 baud).
constexpr long LowestBaudRate = [] {
    long baud = 1;
    while (StatusReplyTimeoutMs(baud) > StatusGiveUpMs)
        ++baud;
    return baud;
}();
// The fastest rate a setup file or a command line may name.
constexpr long HighestBaudRate = 4'000'000;
// The rate the board's firmware runs at unless built for another, and so the rate a line takes
// when nothing names one. The firmware keeps its own copy (RELAY_BAUD in relay_config.h);
// its host tests check that the two agree.
constexpr std::int32_t DefaultBaudRate = 9600;
static_assert(DefaultBaudRate >= LowestBaudRate && DefaultBaudRate <= HighestBaudRate);

// The figure the setup file's messages, the README and the tests give; a longer request or
// reply (more relays) moves it.
static_assert(LowestBaudRate == 157);
