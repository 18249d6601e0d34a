// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "console/port_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// Finds USB serial ports by reading the sysfs tree and renders them as text or JSON.
// ListSerialPorts resolves each tty's device link to a real path, climbs to the folder that holds
// idVendor and reads the ids there; the by-id links are listed once and matched to each port by
// file name. The two formatters work from the returned list alone. Both root folders come from
// environment variables, where an empty one counts as unset.
QString Root(const char *variable, const char *fallback)
{
    const QString root = qEnvironmentVariable(variable);
    return root.isEmpty() ? QLatin1String(fallback) : root;
}

// A file that cannot be opened gives an empty string, so an absent attribute and an empty one look
// the same to the caller. Trimming drops the line feed sysfs ends a value with, which would
// otherwise defeat the comparison in IsUnoLike.
QString ReadAttribute(const QDir &folder, const char *name)
{
    QFile file(folder.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

// The USB ids of the Uno and the clones a relay board is commonly built on.
bool IsUnoLike(const QString &vendor, const QString &product)
{
    static const char *const ids[][2] = {
        {"2341", "0043"}, // Arduino Uno R3
        {"2341", "0001"}, // Arduino Uno
        {"2341", "0243"}, // Arduino Uno R3 (later firmware)
        {"2a03", "0043"}, // Arduino Uno (arduino.org)
        {"1a86", "7523"}, // CH340
        {"0403", "6001"}, // FTDI FT232R
        {"10c4", "ea60"}, // Silicon Labs CP210x
    };
    // Both ids must match within one row, so 2341 with 7523 is no match. Case is ignored, so EA60
    // matches ea60.
    return std::any_of(std::begin(ids), std::end(ids), [&](const auto &id) {
        return vendor.compare(QLatin1String(id[0]), Qt::CaseInsensitive) == 0 &&
               product.compare(QLatin1String(id[1]), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QString DevicePath(const QString &name)
{
    return Root("RELAYCTL_DEV_ROOT", "/dev") + u'/' + name;
}

QList<SerialPortEntry> ListSerialPorts()
{
    const QString sys = Root("RELAYCTL_SYS_ROOT", "/sys");
    const QDir ttys(sys + QStringLiteral("/class/tty"));
    const QDir byIdFolder(DevicePath(QStringLiteral("serial/by-id")));
    // System lets in links to device files, which Files alone would pass over.
    const QFileInfoList byIds = byIdFolder.entryInfoList(QDir::System | QDir::Files, QDir::Name);
    // Made canonical because the loop below compares its length with that of other canonical
    // paths; a root reached through a link could differ in length and stop the climb at the wrong
    // folder.
    const QString top = QFileInfo(sys).canonicalFilePath();

    QList<SerialPortEntry> ports;
    for (const QString &name :
         ttys.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // A tty with hardware behind it; a USB one has the device's ids further up.
        QString at = QFileInfo(ttys.filePath(name + QStringLiteral("/device"))).canonicalFilePath();
        // A tty without a device entry resolves to an empty path.
        if (at.isEmpty())
            continue;
        // Climbs one folder at a time: from /sys/devices/usb1/1-1/1-1:1.0 it stops at
        // /sys/devices/usb1/1-1, where idVendor is. The length test ends the climb at the sysfs
        // root when no parent is a USB device, and the port is then skipped.
        while (at.size() > top.size() && !QFileInfo::exists(at + QStringLiteral("/idVendor")))
            at = QFileInfo(at).path();
        if (at.size() <= top.size())
            continue;
        const QDir usb(at);
        SerialPortEntry port;
        port.device = DevicePath(name);
        port.vendorId = ReadAttribute(usb, "idVendor");
        port.productId = ReadAttribute(usb, "idProduct");
        port.manufacturer = ReadAttribute(usb, "manufacturer");
        port.product = ReadAttribute(usb, "product");
        port.serial = ReadAttribute(usb, "serial");
        port.unoLike = IsUnoLike(port.vendorId, port.productId);
        for (const QFileInfo &link : byIds) {
            // Only the last part of the target is compared, so a link to ../../ttyACM0 belongs to
            // ttyACM0. A port may gather several links.
            if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == name)
                port.byId << link.absoluteFilePath();
        }
        ports << port;
    }
    return ports;
}

QString PortListText(const QList<SerialPortEntry> &ports)
{
    if (ports.isEmpty())
        return QStringLiteral("no USB serial port\n");
    QString text;
    for (const SerialPortEntry &port : ports) {
        QStringList words{port.device, port.vendorId + u':' + port.productId,
                          port.unoLike ? QStringLiteral("uno-like") : QStringLiteral("other")};
        // With both parts empty the join is a single space, which trimming removes, so no blank
        // column is added.
        const QString names = QStringList{port.manufacturer, port.product}.join(u' ').trimmed();
        if (!names.isEmpty())
            words << names;
        if (!port.serial.isEmpty())
            words << QStringLiteral("serial ") + port.serial;
        text += words.join(QStringLiteral("  ")) + u'\n';
        for (const QString &name : port.byId)
            text += QStringLiteral("    ") + name + u'\n';
    }
    return text;
}

QString PortListJson(const QList<SerialPortEntry> &ports)
{
    QJsonArray list;
    for (const SerialPortEntry &port : ports) {
        // Each key is written even when its value is empty, so a script need not test for it.
        list.append(QJsonObject{
            {QStringLiteral("by_id"), QJsonArray::fromStringList(port.byId)},
            {QStringLiteral("device"), port.device},
            {QStringLiteral("manufacturer"), port.manufacturer},
            {QStringLiteral("product"), port.product},
            {QStringLiteral("product_id"), port.productId},
            {QStringLiteral("serial"), port.serial},
            {QStringLiteral("uno_like"), port.unoLike},
            {QStringLiteral("vendor_id"), port.vendorId},
        });
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("ports"), list}})
                                 .toJson(QJsonDocument::Compact)) +
           u'\n';
}
