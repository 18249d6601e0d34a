// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Read by the C++ sources and by brenlow.rc alike, so keep it to plain #defines.
#pragma once

#define BRENLOW_NAME "brenlow"
#define BRENLOW_VERSION "1.00.0001"
#define BRENLOW_FILEVERSION 1, 0, 0, 1
