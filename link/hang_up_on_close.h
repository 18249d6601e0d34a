// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>
#include <optional>

// HUPCL in a port's line settings: while it is set, the system drops DTR at the port's last
// close. A Uno resets on the rising edge of DTR, which every open makes, so an open resets the
// board only when DTR had dropped: when HUPCL was set at the last close, or the device is new
// (Linux starts a USB serial port with HUPCL set, a pty with it clear). Read and written on
// the open port's descriptor with POSIX termios; elsewhere nothing can be told or changed.

// The flag as the port holds it now; nullopt where it cannot be read.
std::optional<bool> ReadHangUpOnClose(qintptr descriptor);

// Sets or clears it at once; false when it could not be written.
bool WriteHangUpOnClose(qintptr descriptor, bool on);

// Qt's close puts back the line settings it found at the open, HUPCL among them. To close with
// the flag a program asked for, a second descriptor holds the port open across Qt's close;
// the flag is set on it and its close is the port's last. -1 where that cannot be done.
qintptr HoldOpenAcrossClose(qintptr descriptor);
void CloseHeld(qintptr held, bool hangUpOnClose);
