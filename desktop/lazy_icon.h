// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// An icon drawn in several square sizes, one PNG file per size, that decodes each file only
// when a pixmap of about that size is first asked for. QIcon::addFile decodes every file at
// once, which start-up would wait for.
//   pattern: the file name with %1 for the size in pixels, e.g. ":/icons/quillet-%1.png"
QIcon LazyIcon(const QString &pattern, const QList<int> &sizes);
