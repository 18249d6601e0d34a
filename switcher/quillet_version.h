// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Read by the C++ sources and by quillet.rc alike, so keep it to plain #defines.
#pragma once

#define QUILLET_NAME "quillet"
#define QUILLET_VERSION "1.00"
#define QUILLET_FILEVERSION 1, 0, 0, 0
