# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that install what they need from Debian's archive. The packages are
# listed by purpose in scripts/lib/packages/<purpose>.list, one a line ('#' starts a comment).
#
#   package_list PURPOSE...    prints the packages of those lists, one a line; fails when a
#                              list does not exist
#   install_lists PURPOSE...   installs those of the lists' packages that are not installed yet
#   install_missing PACKAGE... installs those of the packages that are not installed yet
#
# Installing uses sudo when not root. The messages go to standard error, so that a script's
# own output stays clean. Nothing installed here starts a service or leaves one enabled (a
# broker, pdudaemon): the tests start their own on loopback ports of their own. While apt runs,
# a /usr/sbin/policy-rc.d that exits 101 (unless the machine has one already) tells
# invoke-rc.d not to start anything; afterwards the services of the packages installed now are
# disabled again, since a package's install enables its units.

package_lists_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/packages" && pwd)

package_list() {
    local purpose list
    for purpose in "$@"; do
        list=$package_lists_dir/$purpose.list
        [[ -f $list ]] || { echo "no package list $list" >&2; return 1; }
        sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list"
    done
}

install_lists() {
    local packages
    packages=$(package_list "$@") || return 1
    # shellcheck disable=SC2086 # one name a line: the split is wanted
    install_missing $packages
}

install_missing() {
    local p missing=()
    for p in "$@"; do
        [[ " ${missing[*]} " == *" $p "* ]] && continue
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    echo "Installing: ${missing[*]}" >&2
    $sudo apt-get update -q >&2
    local policy=/usr/sbin/policy-rc.d own_policy="" status=0
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\n# Left by relay-control scripts/lib/packages.sh during an install.\nexit 101\n' |
            $sudo tee "$policy" >/dev/null && $sudo chmod 755 "$policy" && own_policy=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2 ||
        status=$?
    [[ -z $own_policy ]] || $sudo rm -f "$policy"
    disable_services "${missing[@]}"
    return $status
}

# The systemd services the packages ship, disabled where their install enabled them.
disable_services() {
    command -v systemctl >/dev/null || return 0
    local sudo="" unit
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    for unit in $(dpkg-query -L "$@" 2>/dev/null | grep -E '^/(usr/)?lib/systemd/system/[^/@]+\.service$'); do
        unit=${unit##*/}
        if [[ $(systemctl is-enabled "$unit" 2>/dev/null) == enabled ]]; then
            echo "Disabling $unit: nothing here is to run as a service" >&2
            $sudo systemctl disable "$unit" >&2 2>/dev/null || true
        fi
    done
}
