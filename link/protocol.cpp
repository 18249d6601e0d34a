// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/protocol.h"

#include <algorithm>

namespace protocol {

namespace {

std::string_view StateWord(bool on)
{
    return on ? "ON" : "OFF";
}

} // namespace

std::string CommandText(int relay, bool on)
{
    std::string text = "RELAY" + std::to_string(relay);
    text += StateWord(on);
    return text;
}

std::string TwoDigitCommandText(int relay, bool on)
{
    std::string number = std::to_string(relay);
    // Pads 7 to "07"; 10 already has two digits and stays as it is.
    if (number.size() < 2)
        number.insert(0, 2 - number.size(), '0');
    std::string text = "RELAY " + number + ' ';
    text += StateWord(on);
    return text;
}

std::string StatusReply(const std::array<bool, RelayCount> &on)
{
    std::string reply(ReplyMarker);
    for (const bool relayOn : on)
        reply += relayOn ? OnState : OffState;
    reply += ReplyEnd;
    return reply;
}

// The result is a view into the reply's own bytes, so it must not outlive that buffer.
std::string_view StatusCandidate(std::string_view reply)
{
    if (reply.size() == std::size_t(RelayCount)) {
        // Read when a request's time ran out: a banner ("Ready v1" CR LF), an acknowledgement
        // or the first bytes of a slow reply are text, not states.
        const bool states = std::all_of(reply.begin(), reply.end(),
                                        [](char c) { return c == OnState || c == OffState; });
        return states ? reply : std::string_view();
    }
    // Too short to hold the marker and every state: handed back whole, and HasStatusLength refuses
    // it because its length is not RelayCount.
    if (reply.size() < std::size_t(StatusReplyMinimum))
        return reply;
    const std::size_t at = reply.find(ReplyMarker);
    if (at == std::string_view::npos)
        return {};
    // substr stops at the end of the reply: CR LF then "st=01000000", 13 bytes, yields 8 states,
    // which HasStatusLength refuses, so QueryStatus reads on.
    return reply.substr(at + ReplyMarker.size(), std::size_t(RelayCount));
}

std::string_view ExactStatus(std::string_view reply)
{
    const auto isState = [](char c) { return c == OnState || c == OffState; };
    // Resumes one character past a failed marker, not past its whole frame, so in
    // "st=st=0100000000" CR LF the reply at offset 3 is still found.
    for (std::size_t at = reply.find(ReplyMarker); at != std::string_view::npos;
         at = reply.find(ReplyMarker, at + 1)) {
        const std::string_view whole = reply.substr(at, std::size_t(StatusReplyLength));
        // A later marker would have still fewer bytes behind it, so the search can stop.
        if (whole.size() < std::size_t(StatusReplyLength))
            break;
        const std::string_view states = whole.substr(ReplyMarker.size(), std::size_t(RelayCount));
        if (std::all_of(states.begin(), states.end(), isState) &&
            whole.substr(std::size_t(StatusReplyMinimum)) == ReplyEnd)
            return states;
    }
    return {};
}

} // namespace protocol
