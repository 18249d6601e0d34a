// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The board's build options. Each can be given as a -D option of the compiler (the CMake
// build does so); in the Arduino IDE, edit the default here.

#pragma once

#include <stdint.h> // NOLINT(modernize-deprecated-headers): avr-gcc has no <cstdint>

#include "line_parser.h"

// The serial line's rate; it must match line 2 of the programs' setup file. The default is
// the programs' own (DefaultBaudRate in link/link_timing.h), which the host tests check.
#ifndef RELAY_BAUD
#define RELAY_BAUD 9600
#endif

// 0: a relay is on while its pin is high (most bare-transistor boards).
// 1: a relay is on while its pin is low (most opto-isolated modules, "IN1 ... IN8").
#ifndef RELAY_ACTIVE_LOW
#define RELAY_ACTIVE_LOW 0
#endif

// Test builds only. Busy-waits this many milliseconds after each command line, so that a burst
// of commands overruns the 64-byte receive buffer; 0 in every real build.
#ifndef RELAY_FAULT_SLOW_LINE_MS
#define RELAY_FAULT_SLOW_LINE_MS 0
#endif

// Test builds only. 1 makes a deliberately wrong board that ignores every relay 10 command.
#ifndef RELAY_FAULT_IGNORE_RELAY10
#define RELAY_FAULT_IGNORE_RELAY10 0
#endif

// Digital pin of relay 1, relay 2, ... relay 10. D0 and D1 are the serial line, D13 the LED.
const uint8_t RelayPins[relayfw::RelayCount] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
