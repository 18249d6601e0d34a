// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "line_parser.h"

namespace relayfw {

namespace {

// The text carries no terminating NUL, so the length check has to come before any character is
// compared.
bool StartsWith(const char *text, size_t length, const char *prefix, size_t prefixLength)
{
    if (length < prefixLength)
        return false;
    for (size_t i = 0; i < prefixLength; ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "ON" or "OFF" as the whole of the text.
CommandKind ParseState(const char *text, size_t length)
{
    if (length == 2 && text[0] == 'O' && text[1] == 'N')
        return CommandKind::RelayOn;
    if (length == 3 && text[0] == 'O' && text[1] == 'F' && text[2] == 'F')
        return CommandKind::RelayOff;
    return CommandKind::None;
}

const Command NoCommand = {CommandKind::None, 0};

// "nn ON" / "nn OFF" after "RELAY ": exactly two digits, 01 to 10.
Command ParseSpaced(const char *text, size_t length)
{
    if (length < 4 || !IsDigit(text[0]) || !IsDigit(text[1]) || text[2] != ' ')
        return NoCommand;
    // "10 OFF" gives 1 * 10 + 0 = 10, with the state starting at offset 3; "00" and "11" to "99"
    // fail the range check below.
    const int relay = (text[0] - '0') * 10 + (text[1] - '0');
    if (relay < 1 || relay > RelayCount)
        return NoCommand;
    const CommandKind kind = ParseState(text + 3, length - 3);
    if (kind == CommandKind::None)
        return NoCommand;
    return Command{kind, static_cast<uint8_t>(relay)};
}

// "nON" / "nOFF" after "RELAY": 1 to 10 without a leading zero.
Command ParseCompact(const char *text, size_t length)
{
    size_t digits = 0;
    // Stops after two digits, so "100ON" leaves "0ON", which ParseState rejects.
    while (digits < length && digits < 2 && IsDigit(text[digits]))
        ++digits;
    // Testing digits first keeps text[0] from being read when nothing follows "RELAY".
    if (digits == 0 || text[0] == '0')
        return NoCommand;
    const int relay = digits == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    if (relay > RelayCount)
        return NoCommand;
    const CommandKind kind = ParseState(text + digits, length - digits);
    if (kind == CommandKind::None)
        return NoCommand;
    return Command{kind, static_cast<uint8_t>(relay)};
}

} // namespace

Command ParseLine(const char *text, size_t length)
{
    if (length == 6 && StartsWith(text, length, "STATUS", 6))
        return Command{CommandKind::Status, 0};
    if (!StartsWith(text, length, "RELAY", 5))
        return NoCommand;
    if (length > 5 && text[5] == ' ')
        return ParseSpaced(text + 6, length - 6);
    return ParseCompact(text + 5, length - 5);
}

void LineParser::ClearLine()
{
    m_length = 0;
    m_dropping = false;
}

// No need to ask whether a line is begun: clearing one that holds nothing changes nothing.
void LineParser::DropStaleLine(uint32_t nowMs)
{
    if (static_cast<uint32_t>(nowMs - m_lastByteMs) > LineGapMs)
        ClearLine();
}

void LineParser::MarkLossAfter(uint8_t waiting)
{
    if (waiting < 1 || waiting > LossWindow)
        return;
    // With m_fed at 60 and 10 waiting, the mark goes to slot 6. A full 64 lands on the current
    // slot, which Feed has already cleared.
    const uint8_t at = static_cast<uint8_t>((m_fed + waiting) % LossWindow);
    m_lossMarks[at / 8] |= static_cast<uint8_t>(1 << (at % 8));
}

Command LineParser::Feed(char byte, uint32_t nowMs)
{
    DropStaleLine(nowMs);
    m_lastByteMs = nowMs;
    m_fed = static_cast<uint8_t>((m_fed + 1) % LossWindow);
    const uint8_t mark = static_cast<uint8_t>(1 << (m_fed % 8));
    const bool lossAfter = (m_lossMarks[m_fed / 8] & mark) != 0;
    m_lossMarks[m_fed / 8] &= static_cast<uint8_t>(~mark);

    Command command = NoCommand;
    if (byte == '\r' || byte == '\n') {
        // The LF of a CR LF finds the line empty, and an empty line is no command.
        if (!m_dropping)
            command = ParseLine(m_line, m_length);
        ClearLine();
    } else if (m_length < LongestCommand) {
        m_line[m_length++] = byte;
    } else {
        m_dropping = true;
    }
    // After a line end the loss may have taken the start of the next line. After a CR that
    // holds for an LF too: one that comes next ends what was lost, not a CR LF.
    if (lossAfter)
        m_dropping = true;
    return command;
}

void BuildStatusText(const bool (&on)[RelayCount], char (&text)[StatusTextLength])
{
    text[0] = 's';
    text[1] = 't';
    text[2] = '=';
    for (uint8_t i = 0; i < RelayCount; ++i)
        text[3 + i] = on[i] ? '1' : '0';
    // With ten relays the states fill indexes 3 to 12, CR is at 13 and LF at 14.
    text[StatusTextLength - 2] = '\r';
    text[StatusTextLength - 1] = '\n';
}

} // namespace relayfw
