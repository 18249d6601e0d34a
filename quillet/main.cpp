// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// quillet: switches the ten channels of the relay controller and shows which are on.

#include "desktop/program_entry.h"
#include "quillet/frm_relay_switcher.h"
#include "quillet_version.h"

int main(int argc, char **argv)
{
    return RunProgram<frmRelaySwitcher>(
        argc, argv,
        {QUILLET_NAME, QUILLET_VERSION, "io.github.relaybench.Quillet",
         "Switches the ten named relays of a serial relay controller and shows which are on.",
         SetupVariant::Quillet});
}
