// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

// Where a serial port's lock file lies, as Qt SerialPort names and places it, in plain C++:
// the serial component reads the holder's name from it, and relayctl's quick path takes the
// lock the same way, so that every program of ours and every Qt program see one another's.

// The folders Qt SerialPort tries, in its order; it locks in the first it may write to.
inline constexpr const char *LockFolders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                              "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                              "/var/lock/lockdev", "/run/lock"};

// "LCK..ttyACM0" for /dev/ttyACM0, "LCK..pts_3" for /dev/pts/3: the device's path below /dev
// (or the whole path), each "/" a "_".
std::string LockFileName(std::string_view device);
