// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Relay controller for an Arduino Uno: up to ten relays switched by text lines on the serial
// port ("RELAY 01 ON", "RELAY7OFF", "STATUS"; see line_parser.h), build options in
// relay_config.h. It answers STATUS only, with "st=" and one character per relay read back
// from the pins, and sends nothing else.

#include <Arduino.h>

#include "line_parser.h"
#include "relay_config.h"

const uint8_t RelayOnLevel = RELAY_ACTIVE_LOW ? LOW : HIGH;
const uint8_t RelayOffLevel = RELAY_ACTIVE_LOW ? HIGH : LOW;

// The most bytes ever seen waiting in the receive buffer since reset (its 64 bytes hold at
// most 63). Nothing on the board reads it: a debugger or a simulator reads it from RAM by name.
extern "C" {
volatile uint8_t relay_rx_high_water __attribute__((used, externally_visible)) = 0;
}

relayfw::LineParser parser;

// The core keeps a byte only while its receive buffer holds fewer than SERIAL_RX_BUFFER_SIZE - 1
// and throws the rest away without a trace; the parser must be able to mark a loss that far on.
static_assert(SERIAL_RX_BUFFER_SIZE - 1 <= relayfw::LossWindow, "receive buffer too large");

void SwitchRelay(uint8_t relay, bool on)
{
#if RELAY_FAULT_IGNORE_RELAY10
    if (relay == 10)
        return;
#endif
    digitalWrite(RelayPins[relay - 1], on ? RelayOnLevel : RelayOffLevel);
}

// Read back from the output latch: on an output pin, digitalRead gives the level it drives.
void SendStatus()
{
    bool on[relayfw::RelayCount];
    for (uint8_t i = 0; i < relayfw::RelayCount; ++i)
        on[i] = digitalRead(RelayPins[i]) == RelayOnLevel;
    char text[relayfw::StatusTextLength];
    relayfw::BuildStatusText(on, text);
    Serial.write(reinterpret_cast<const uint8_t *>(text), sizeof text);
}

void Handle(const relayfw::Command &command)
{
    switch (command.kind) {
    case relayfw::CommandKind::RelayOn:
        SwitchRelay(command.relay, true);
        break;
    case relayfw::CommandKind::RelayOff:
        SwitchRelay(command.relay, false);
        break;
    case relayfw::CommandKind::Status:
        SendStatus();
        break;
    case relayfw::CommandKind::None:
        return;
    }
#if RELAY_FAULT_SLOW_LINE_MS > 0
    const unsigned long start = millis();
    while (millis() - start < RELAY_FAULT_SLOW_LINE_MS) {
    }
#endif
}

void setup()
{
    // Off level first, output second: a pin that became an output while still low would
    // switch an active-low module on for a moment at every reset.
    for (uint8_t i = 0; i < relayfw::RelayCount; ++i) {
        digitalWrite(RelayPins[i], RelayOffLevel);
        pinMode(RelayPins[i], OUTPUT);
    }
    Serial.begin(RELAY_BAUD);
}

void loop()
{
    // Everything that waits, one byte at a time, so a burst never piles up in the buffer.
    for (;;) {
        // The count and the byte are taken together: a byte stored between the two could fill
        // the buffer unseen. Only this loop empties the buffer, so a full one, and with it any
        // loss, is still there to be seen before the next read.
        noInterrupts();
        const int waiting = Serial.available();
        const int received = Serial.read();
        interrupts();
        if (waiting > relay_rx_high_water)
            relay_rx_high_water = static_cast<uint8_t>(waiting);
        if (waiting == 0) {
            parser.DropStaleLine(millis());
            return;
        }
        if (waiting >= SERIAL_RX_BUFFER_SIZE - 1)
            parser.MarkLossAfter(static_cast<uint8_t>(waiting));
        Handle(parser.Feed(static_cast<char>(received), millis()));
    }
}
