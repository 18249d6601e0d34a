// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One run of consecutive bytes of an Intel hex file, at its absolute address.
struct HexBlock {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// Reads an Intel hex file: data (00), end (01), extended segment (02) and linear (04)
// addresses; the start-address records (03, 05) mean nothing to a flash image and are
// skipped. Every record's checksum is checked. False, with a reason in error, when the file
// cannot be read or a record is malformed.
bool readIntelHex(const std::string &path, std::vector<HexBlock> &blocks, std::string &error);
