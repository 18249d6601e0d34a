// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <cstdint>

// The decimal text of a 16-bit number with a leading space when it is 0 or more and a
// hyphen-minus when it is negative: 5 -> " 5", -3 -> "-3".
QString NumberText(std::int16_t value);
