// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The USB serial ports that may be boards, read from sysfs and /dev/serial/by-id without
// opening any (an open restarts a Uno).
struct SerialPortEntry {
    QString device;   // /dev/ttyACM0
    QStringList byId; // the /dev/serial/by-id names that point at it
    QString vendorId; // "2341", as sysfs has it
    QString productId;
    QString manufacturer; // as the device names itself; may be empty
    QString product;
    QString serial;
    bool unoLike = false; // Arduino's or a common clone's USB id
};

// The ports, by device name. The folders are /sys and /dev unless RELAYCTL_SYS_ROOT and
// RELAYCTL_DEV_ROOT name others (for the tests' fixture trees).
QList<SerialPortEntry> ListSerialPorts();

// A device's path under the /dev that ListSerialPorts reads: "/dev/ttyACM0".
QString DevicePath(const QString &name);

// One line a port, by-id names indented below it; "no USB serial port" when there is none.
QString PortListText(const QList<SerialPortEntry> &ports);
// {"ports":[{"by_id":[...],"device":...,"manufacturer":...,"product":...,"product_id":...,
// "serial":...,"uno_like":true,"vendor_id":...}]}, keys in this (alphabetical) order.
QString PortListJson(const QList<SerialPortEntry> &ports);
