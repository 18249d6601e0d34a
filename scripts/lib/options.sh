# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that hand their options on to a program: "--name=value" and
# "--name value" alike, whatever the program reads.
#
#   split_option_values ARG...   sets the array split_options to the ARGs, each
#                                "--name=value" made the two words "--name" "value"

split_option_values() {
    split_options=()
    local arg
    for arg in "$@"; do
        if [[ $arg == --?*=* ]]; then
            split_options+=("${arg%%=*}" "${arg#*=}")
        else
            split_options+=("$arg")
        fi
    done
}
