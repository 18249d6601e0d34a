// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The board's command lines, byte by byte, and its status text: plain C++11 with no Arduino
// header, so the same code runs on the board and in the host's unit tests and fuzzer.
//
// Accepted lines (letter case matters, no other spaces):
//   STATUS
//   RELAY nn ON / RELAY nn OFF   nn = 01 ... 10, always two digits
//   RELAYnON / RELAYnOFF         n = 1 ... 10, plain decimal, no leading zero
// A line ends at CR, at LF or at CR LF, so that a terminal's Enter works whichever it sends: the
// LF of a CR LF ends only the empty line after the CR, and an empty line is nothing. Anything
// else, and any line longer than the longest command, is dropped whole, and the next line starts
// clean. So is a line that stops coming for longer than LineGapMs, and a line that bytes may be
// missing from.

#pragma once

// The C headers: avr-gcc 5.4 has no C++ standard library.
#include <stddef.h> // NOLINT(modernize-deprecated-headers)
#include <stdint.h> // NOLINT(modernize-deprecated-headers)

namespace relayfw {

const uint8_t RelayCount = 10;

// "RELAY 10 OFF", the longest command.
const uint8_t LongestCommand = 12;

// "st=" + one character per relay + CR LF.
const uint8_t StatusTextLength = 3 + RelayCount + 2;

// A pause inside a line longer than this ends it: what came of it is dropped. The programs write
// each line at once; a person typing keeps well inside it; noise from the moment the bootloader
// hands over (1.4-1.7 s after the reset that an open makes) is thrown away before the programs'
// first line comes (3 s after the open).
const uint16_t LineGapMs = 1000;

// How far ahead of the bytes fed so far a loss can be marked: more than the 63 bytes the Uno
// core's receive buffer holds.
const uint8_t LossWindow = 64;

enum class CommandKind : uint8_t { None, RelayOn, RelayOff, Status };

struct Command {
    CommandKind kind;
    uint8_t relay; // 1 ... RelayCount for RelayOn and RelayOff, 0 otherwise
};

// The command a complete line (without its CR or LF) holds, or None.
Command ParseLine(const char *text, size_t length);

// Times are milliseconds of a free-running clock such as millis(): only differences count, so
// its wrap does no harm.
class LineParser
{
public:
    // Takes one received byte at nowMs, after dropping a line that went quiet for longer than
    // LineGapMs. Returns the command when the byte is the CR or LF that ends a valid line, and
    // None for every other byte.
    Command Feed(char byte, uint32_t nowMs);

    // Drops a line that went quiet for longer than LineGapMs, as Feed would before its next byte.
    // Called while nothing arrives, so that no pause gets long enough for the clock to wrap.
    void DropStaleLine(uint32_t nowMs);

    // Bytes may be missing right after the next `waiting` bytes (1 ... LossWindow) that Feed will
    // take, as when the receive buffer was found full with them: the line that spans that point
    // is dropped up to its end, so that what is left of two lines never joins into a command.
    void MarkLossAfter(uint8_t waiting);

private:
    void ClearLine();

    char m_line[LongestCommand] = {};
    uint8_t m_length = 0;
    bool m_dropping = false; // the rest of the line up to its end is skipped
    uint32_t m_lastByteMs = 0;
    // Bytes fed so far, and for each count modulo LossWindow whether bytes may be missing after
    // the byte that brings the count there: no mark reaches further than LossWindow bytes.
    uint8_t m_fed = 0;
    uint8_t m_lossMarks[LossWindow / 8] = {};
};

// Writes the status reply for the ten relay states, relay 1 first: StatusTextLength bytes
// ("st=0100000000" CR LF), no terminating NUL.
void BuildStatusText(const bool (&on)[RelayCount], char (&text)[StatusTextLength]);

} // namespace relayfw
