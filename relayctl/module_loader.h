// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// relayctl's modules (relayctl-qt, relayctl-broker) lie at a path relative to the program's own
// folder, the same in the build folder and the installed tree. Each is loaded only when a call
// needs it and never closed: its objects and its libraries' handlers stay to the end.

// The running program's file, as the system names it (/proc/self/exe); empty when it cannot
// tell.
std::string ProgramFile();

// The address of entry in the module at relativePath from the program's folder; null when it
// cannot be loaded, with the loader's reason in why.
void *ModuleEntry(const char *relativePath, const char *entry, std::string &why);
