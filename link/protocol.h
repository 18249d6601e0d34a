// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

// The line protocol between the programs and the relay controller: the relay count, the
// command texts, the status request, the status reply and the rule that reads it. Plain C++
// with no Qt, so that the emulator, the firmware's host tests and the fuzzers take the same
// texts as the link and the windows (which use the Qt forms in protocol_qt.h).
//
// The board's firmware keeps its own copy of the count and its own parser, because it is built
// for the Uno without the standard library; its host tests check that the two agree.

#include <array>
#include <string>
#include <string_view>

namespace protocol {

// Relays 1 to RelayCount.
constexpr int RelayCount = 10;

// Every command line is its text and this one byte; no CR is sent.
constexpr char LineEnd = '\n';

// Brenlow's two commands: relay 1 in the board's two-digit form.
constexpr std::string_view BrenlowOn = "RELAY 01 ON";
constexpr std::string_view BrenlowOff = "RELAY 01 OFF";

// Asks the board for the state of every relay.
constexpr std::string_view StatusRequest = "STATUS";

// Quillet's command for relay 1 to RelayCount: "RELAY", the number in plain decimal, then "ON"
// or "OFF" (RELAY7ON, RELAY10OFF).
std::string CommandText(int relay, bool on);

// The board's two-digit form, "RELAY nn ON" or "RELAY nn OFF", which the board takes for every
// relay; Brenlow's two commands are this form for relay 1.
std::string TwoDigitCommandText(int relay, bool on);

// The status reply: the marker, then one state character per relay, relay 1 first. Only
// OnState means on; the board sends OffState for off, and ends its reply with CR LF.
constexpr std::string_view ReplyMarker = "st=";
constexpr char OnState = '1';
constexpr char OffState = '0';
constexpr std::string_view ReplyEnd = "\r\n";

// The bytes a status request puts on the line: the text and its LF.
constexpr int StatusRequestBytes = int(StatusRequest.size()) + 1;
// The marker and the states: the least a reading waits for before it reads a reply.
constexpr int StatusReplyMinimum = int(ReplyMarker.size()) + RelayCount;
// The whole of the board's reply, CR LF included.
constexpr int StatusReplyLength = StatusReplyMinimum + int(ReplyEnd.size());

// The board's reply for these states, relay 1 first ("st=0100000000" CR LF).
std::string StatusReply(const std::array<bool, RelayCount> &on);

// The candidate that one status reply yields, a part of the reply:
// - at least StatusReplyMinimum characters: the (at most) RelayCount characters after the
//   first ReplyMarker, or nothing when the marker is not there;
// - exactly RelayCount characters: the reply itself when each character is OnState or
//   OffState, else nothing (a banner or the first bytes of a slow reply are no states);
// - any other length: the reply itself.
// Only a candidate of exactly RelayCount characters is a status (HasStatusLength).
std::string_view StatusCandidate(std::string_view reply);

// The confirming rule, for a caller that acts on the answer: the states of the first place in
// the reply where the board's whole reply stands, ReplyMarker, RelayCount characters each
// OnState or OffState, then ReplyEnd; nothing when there is none (a reply without the marker
// or the line end, a state that is neither). Bytes ahead of it (noise at a boot) are passed.
std::string_view ExactStatus(std::string_view reply);

constexpr bool HasStatusLength(std::string_view candidate)
{
    return candidate.size() == std::size_t(RelayCount);
}

constexpr bool IsOn(char state)
{
    return state == OnState;
}

} // namespace protocol
