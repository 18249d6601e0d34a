// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

class WindowPlatform;

// Turns SIGTERM, SIGINT and SIGHUP into the program's own way out: the handler only writes
// the signal's number to a pipe (StopRequests), and the event loop, reading it, calls
// platform.endProcess(128 + number), which releases the port as EXIT does. Call once, on the
// window thread, after the application object exists; the platform must outlive the loop.
void EndProcessOnSignals(WindowPlatform &platform);
