// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArrayView>
#include <QString>

// A setup file's field as text: decoded from the file's bytes, and cut short to be shown.
namespace setupfile {

// Files come from Notepad in either encoding; a field that is valid UTF-8 is taken as such,
// any other as Windows-1252.
QString DecodeText(QByteArrayView bytes);

// The field without its leading and trailing blanks (spaces and tabs).
QByteArrayView TrimBlanks(QByteArrayView bytes);

// What was read, short enough for a message box.
QString Shown(QByteArrayView bytes);

} // namespace setupfile
