// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"

#include <filesystem>
#include <string>

// The MQTT bridge's part of the run. bench/mqtt/bridge_samples.py takes the samples with the
// real parts (a mosquitto of its own, relay-mqtt and the reference bridge on emulators and
// simulated Unos, Python's paho-mqtt as the client); RunBridges runs it, checks each timed
// sample against the line and keeps them all; the rig fails (Fail) with the script's reason.
void RunBridges(const Config &config, const std::filesystem::path &folder);

// The line time a command through a bridge takes at the least: the command and its LF, then,
// for each exchange, "STATUS" and its LF and the board's whole reply ("st=", ten states, CR
// LF), ten bits a byte.
double BridgeFloorMs(int baud, const std::string &command, int exchanges);

// The bridges' idle stretch: --idle, but shorter than the keep-alive (30 s). It starts just
// after each bridge's last message out, and a PINGREQ is due only a keep-alive after that: a
// stretch shorter owes the broker nothing.
int BridgeIdleSeconds(const Config &config);
