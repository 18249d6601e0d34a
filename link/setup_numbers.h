// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>

// How a setup file's numbers are read: the 16-bit whole numbers of the old programs (the port
// number, the cycle length) and the baud rate. Blanks round a number are ignored.
namespace setupfile {

enum class NumberStatus { Ok, NotWhole, OutOfRange };

// Text with no number at all reads as 0, as the old programs did.
NumberStatus ParseInt16(QByteArrayView raw, std::int16_t &value);

enum class BaudStatus { Ok, NotARate, TooSlow };

// A rate is a whole number; only an accepted one is put into rate.
BaudStatus ReadBaudRate(QByteArrayView raw, qint32 &rate);

} // namespace setupfile
