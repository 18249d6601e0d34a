// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/setup_file.h"

#include <QString>

// What the FILE WARNING says underneath when there is no setup file to read.
namespace setupfile {

// Where the file was looked for, or what is there in its place (a folder, a pipe, a link and
// where it leads) and, when the sample setup file is installed beside the program and nothing
// is in the way, the command that puts the sample in place to edit. folder is the path's
// folder as it is shown.
QString MissingText(SetupVariant variant, const QString &path, const QString &folder);

} // namespace setupfile
