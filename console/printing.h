// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <cstdio>

// A message as one line of the terminal: a control character, which a word of the command line
// or of a setup file may hold, is shown as a C escape (a line feed as \n, an escape as \x1b)
// instead of breaking the line or reaching the terminal as a command.
QString OneLine(const QString &text);

// Writes text to stream, in the locale's encoding, and flushes it at once.
void Print(std::FILE *stream, const QString &text);

// Writes "<program>: <text>" and a line end to standard error, the text as OneLine shows it:
// every failure a program reports goes through here.
void PrintFailure(const QString &text);
