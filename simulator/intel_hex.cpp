// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "simulator/intel_hex.h"

#include <fstream>

namespace {

// Parses Intel hex text line by line into blocks of bytes. hexDigit() gives a digit's value or -1,
// decodeRecord() turns one line into bytes and verifies them, and readIntelHex() acts on the
// record's type. An address record sets a base that applies to the data records after it, so the
// order of the lines matters.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool decodeRecord(const std::string &line, std::vector<std::uint8_t> &record)
{
    record.clear();
    // The caller has made sure that the line starts with a colon; the rest must be whole pairs of
    // digits.
    if ((line.size() - 1) % 2 != 0)
        return false;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int high = hexDigit(line[i]);
        const int low = hexDigit(line[i + 1]);
        if (high < 0 || low < 0)
            return false;
        record.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    // count, address (2), type, data..., checksum
    if (record.size() < 5 || record.size() != std::size_t(record[0]) + 5)
        return false;
    // The checksum byte brings the sum to zero modulo 256: for :0100000001FE, 01 + 00 + 00 + 00 +
    // 01 + FE is 100 hex, which wraps to 0.
    std::uint8_t sum = 0;
    for (std::uint8_t b : record)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum == 0;
}

} // namespace

bool readIntelHex(const std::string &path, std::vector<HexBlock> &blocks, std::string &error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    blocks.clear();
    std::uint32_t base = 0;
    std::string line;
    std::vector<std::uint8_t> record;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // getline() leaves the carriage return of a CRLF line, which would make the digit count
        // odd.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        if (line[0] != ':' || !decodeRecord(line, record)) {
            error = path + ":" + std::to_string(number) + ": not a valid Intel hex record";
            return false;
        }
        const std::uint8_t count = record[0];
        const std::uint32_t offset = std::uint32_t(record[1]) << 8 | record[2];
        const std::uint8_t *data = record.data() + 4;
        // With fewer than two data bytes, data[1] below would be the checksum or lie past the
        // record's end.
        if ((record[3] == 0x02 || record[3] == 0x04) && count != 2) {
            error = path + ":" + std::to_string(number) + ": bad address record";
            return false;
        }
        switch (record[3]) {
        case 0x00: {
            // The last block grows only when this record starts exactly where it ends; a gap or a
            // step back opens a new block.
            const std::uint32_t address = base + offset;
            if (blocks.empty() || blocks.back().address + blocks.back().bytes.size() != address)
                blocks.push_back({address, {}});
            blocks.back().bytes.insert(blocks.back().bytes.end(), data, data + count);
            break;
        }
        case 0x01:
            return true;
        case 0x02:
            // Data bytes 10 00 give 1000 hex << 4 = 10000 hex here; in a linear record (04) they
            // give 10000000 hex.
            base = (std::uint32_t(data[0]) << 8 | data[1]) << 4;
            break;
        case 0x04:
            base = (std::uint32_t(data[0]) << 8 | data[1]) << 16;
            break;
        case 0x03:
        case 0x05:
            break;
        default:
            error = path + ":" + std::to_string(number) + ": unknown record type";
            return false;
        }
    }
    return true;
}
