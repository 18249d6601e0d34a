// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "mqtt/bridge_id.h"

#include "mqtt/topics.h"

#include <QDir>
#include <QFileInfo>

// Picks the name by comparing canonical paths: the first by-id entry, in name order, that leads to
// the same file as the given device.
QString DefaultBridgeId(const QString &device, const QString &byIdFolder)
{
    const QFileInfo port(device);
    const QString target = port.canonicalFilePath();
    QString name = port.fileName();
    if (QFileInfo(device).absolutePath() != QDir(byIdFolder).absolutePath() && !target.isEmpty()) {
        // System is needed because the entries lead to device nodes, which Files alone leaves out.
        const QFileInfoList entries =
            QDir(byIdFolder).entryInfoList(QDir::Files | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.canonicalFilePath() == target) {
                name = entry.fileName();
                break;
            }
        }
    }
    return TopicSafe(name);
}
