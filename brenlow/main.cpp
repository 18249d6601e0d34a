// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// brenlow: switches relay 1 of the relay controller by hand, or cycles its power.

#include "brenlow/frm_brenlow.h"
#include "brenlow_version.h"
#include "desktop/program_entry.h"

int main(int argc, char **argv)
{
    return RunProgram<frmBrenlow>(
        argc, argv,
        {BRENLOW_NAME, BRENLOW_VERSION, "io.github.relaybench.Brenlow",
         "Switches relay 1 of a serial relay controller by hand, or cycles its power with a "
         "countdown.",
         SetupVariant::Brenlow});
}
