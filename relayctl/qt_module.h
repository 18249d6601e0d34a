// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

// relayctl on Qt: every call the quick path does not carry out (relayctl/quick_call.h), in the
// module relayctl-qt at the program's folder's RELAYCTL_QT_MODULE, loaded only then. Its one
// entry point takes main's arguments.
extern "C" int relayctl_qt_main(int argc, char **argv);
inline constexpr char QtEntryName[] = "relayctl_qt_main";
