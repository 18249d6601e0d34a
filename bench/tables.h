// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"

#include <string>

// The tables printed after the goals: the references and the rig, then where the time goes.
void PrintReferences(const Config &config);
void PrintBreakdown(const Config &config);
// The MQTT bridge's references: the reference bridge's own figures.
void PrintBridgeReferences();

// The processor, the cores the benchmark may use, the kernel and Qt.
std::string MachineLine(const Config &config);
