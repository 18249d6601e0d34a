// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/lock_file_names.h"

#include <algorithm>

// Strips only a leading "/dev/" and flattens the slashes that remain: /dev/serial/by-id/x gives
// LCK..serial_by-id_x, while /tmp/tty keeps its folder as LCK.._tmp_tty.
std::string LockFileName(std::string_view device)
{
    constexpr std::string_view Devices = "/dev/";
    if (device.substr(0, Devices.size()) == Devices)
        device.remove_prefix(Devices.size());
    std::string name = "LCK.." + std::string(device);
    std::replace(name.begin() + 5, name.end(), '/', '_');
    return name;
}
