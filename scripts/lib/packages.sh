# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Sourced by the scripts that install what they need from Debian's archive. The packages are
# listed by purpose in scripts/lib/packages/<purpose>.list, one a line ('#' starts a comment);
# the list "build" is the Build-Depends of debian/control, what dpkg-buildpackage needs too.
#
#   package_list PURPOSE...    prints the packages of those lists, one a line; fails when a
#                              list does not exist
#   install_lists PURPOSE...   installs those of the lists' packages that are not installed
#                              yet, saying which lists it installs
#   install_missing PACKAGE... installs those of the packages that are not installed yet
#   missing_packages PACKAGE...
#                              prints those of the packages that are not installed
#
# Installing uses sudo when not root, and every install is shown. Nothing installed starts a
# service or is left enabled: apt runs with a /usr/sbin/policy-rc.d that refuses every start
# (invoke-rc.d and deb-systemd-invoke ask it), put back as it was afterwards even on a failure,
# and every service that the install enabled (a systemd unit's links, a System V init
# script's start links) is disabled again and named. The messages go to standard error, so
# that a script's own output stays clean.

package_lists_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/packages" && pwd)
package_control=$(cd "$package_lists_dir/../../.." && pwd)/debian/control

# build-essential and the Build-Depends of debian/control, one name a line: versions,
# architectures and build profiles dropped, the first of alternatives kept. Left out are
# debhelper and its sequences (debhelper-compat, dh-sequence-*): only dpkg-buildpackage needs
# them, and `apt-get build-dep ./` installs them for it.
build_depends() {
    echo build-essential # what every Debian build is assumed to have
    sed -n '/^Build-Depends:/,/^[^ #]/{/^#/d;s/^Build-Depends://;/^[^ ]/d;p}' "$package_control" |
        tr ',' '\n' | sed -e 's/|.*//' -e 's/[[(<].*//' -e 's/[[:space:]]//g' -e '/^$/d' \
            -e '/^debhelper-compat$/d' -e '/^dh-sequence-/d'
}

package_list() {
    local purpose list
    for purpose in "$@"; do
        if [[ $purpose == build ]]; then
            build_depends
            continue
        fi
        list=$package_lists_dir/$purpose.list
        [[ -f $list ]] || { echo "no package list $list" >&2; return 1; }
        sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$list"
    done
}

install_lists() {
    local packages
    packages=$(package_list "$@") || return 1
    # shellcheck disable=SC2086 # one name a line: the split is wanted
    [[ -z $(missing_packages $packages) ]] && return 0
    echo "   from the lists: $* (scripts/lib/packages/)" >&2
    # shellcheck disable=SC2086
    install_missing $packages
}

missing_packages() {
    local p missing=()
    for p in "$@"; do
        [[ " ${missing[*]} " == *" $p "* ]] && continue
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]} == 0)) || printf '%s\n' "${missing[@]}"
}

# The links that start a service at boot: systemd's enablement links and System V's S links.
service_start_links() {
    find /etc/systemd/system -mindepth 2 -maxdepth 2 -type l 2>/dev/null
    find /etc/rc[2-5].d -maxdepth 1 -name 'S*' 2>/dev/null
    true
}

install_missing() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]})) || return 0
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    echo "Installing: ${missing[*]}" >&2
    (
        policy=/usr/sbin/policy-rc.d
        saved=
        # shellcheck disable=SC2317 # run by the trap
        put_back() {
            if [[ -n $saved ]]; then $sudo mv -f "$saved" "$policy"; else $sudo rm -f "$policy"; fi
        }
        if [[ -e $policy ]]; then
            saved=$($sudo mktemp "$policy.relay.XXXXXX")
            $sudo cp -p "$policy" "$saved"
        fi
        trap put_back EXIT
        trap 'exit 130' INT TERM
        printf '#!/bin/sh\n# For the length of an install by scripts/lib/packages.sh: no service starts.\nexit 101\n' |
            $sudo tee "$policy" >/dev/null
        $sudo chmod 0755 "$policy"
        before=$(service_start_links | sort)
        $sudo apt-get update -q >&2
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
        comm -13 <(echo "$before") <(service_start_links | sort) | while read -r link; do
            name=$(basename "$link")
            if [[ $link == /etc/systemd/* ]]; then
                $sudo systemctl disable --quiet "$name" 2>/dev/null || $sudo rm -f "$link"
            else
                name=${name#S[0-9][0-9]}
                $sudo update-rc.d "$name" disable >/dev/null 2>&1 || $sudo rm -f "$link"
            fi
            echo "   $name: installed, not started, left disabled" >&2
        done
    )
}
