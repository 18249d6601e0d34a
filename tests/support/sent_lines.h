// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QStringList>
#include <initializer_list>

class MSComm;
class RelayEmulator;

// The lines the board took, as texts, oldest first (marks left out).
QStringList LineTexts(const RelayEmulator &board);

// The same, once everything the port has written so far has arrived: while the port is up, a
// mark written behind the lines comes in last on the same line. "<no mark>" if it never does.
QStringList ReceivedLines(RelayEmulator &board, MSComm &port);

// Lines the board must have received, in order; "STATUS+" stands for one or more requests,
// for faults that may spoil a reply and so call for another.
bool LinesMatch(const QStringList &expected, const QStringList &actual);

QStringList Lines(std::initializer_list<const char *> texts);
