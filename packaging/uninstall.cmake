# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# cmake -DMANIFEST=<build>/install_manifest.txt -P uninstall.cmake
# Removes what the last `cmake --install` of that build put in place (DESTDIR is honoured, as
# at install time), then the package's own data folder once nothing is left in it.
if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (run cmake --install first).")
endif()
file(STRINGS "${MANIFEST}" installed)
set(datadirs "")
foreach(file IN LISTS installed)
    set(path "$ENV{DESTDIR}${file}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(STATUS "Removing ${path}")
        file(REMOVE "${path}")
    endif()
    if(file MATCHES "^(.*/share/relay-control)/")
        list(APPEND datadirs "$ENV{DESTDIR}${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES datadirs)
foreach(dir IN LISTS datadirs)
    file(GLOB_RECURSE left LIST_DIRECTORIES false "${dir}/*")
    if(IS_DIRECTORY "${dir}" AND NOT left)
        file(REMOVE_RECURSE "${dir}")
    endif()
endforeach()
