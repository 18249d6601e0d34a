# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Run by `cmake --install`: finishes a man page for the prefix being installed to, so that the
# folders it names are where this install puts the files, and installs it (the Debian package
# compresses it with dh_installman). Set by the caller: RELAY_MAN_PAGE (the page with
# @DATA_DIR@ and @DOC_DIR@ still in it), RELAY_MAN_PAGE_NAME, RELAY_MAN_DIR, RELAY_DATA_DIR and
# RELAY_DOC_DIR (relative to the prefix) and RELAY_WORK_DIR.

# A page's text escapes its hyphens.
function(_relay_man_path variable relative)
    set(path ${CMAKE_INSTALL_PREFIX}/${relative})
    string(REPLACE "-" "\\-" path "${path}")
    set(${variable} "${path}" PARENT_SCOPE)
endfunction()

_relay_man_path(DATA_DIR ${RELAY_DATA_DIR})
_relay_man_path(DOC_DIR ${RELAY_DOC_DIR})
file(MAKE_DIRECTORY ${RELAY_WORK_DIR})
set(_page ${RELAY_WORK_DIR}/${RELAY_MAN_PAGE_NAME})
configure_file(${RELAY_MAN_PAGE} ${_page} @ONLY)
file(INSTALL DESTINATION ${CMAKE_INSTALL_PREFIX}/${RELAY_MAN_DIR} TYPE FILE FILES ${_page})
