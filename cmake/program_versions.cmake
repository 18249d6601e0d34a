# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Each program shows the project's version (major.minor.patch.tweak) its own way: Brenlow as
# 1.00.0001 (minor in two digits, the tweak as a four-digit revision), Quillet as 1.00, relayctl
# as the package does, 1.0.0.1. The
# Windows file version is the four numbers, Quillet's without the revision. The headers land
# in the build folder; the relay_version library hands their folder to whoever links it.

# relay_zero_pad(<variable> <width> <number>)
function(relay_zero_pad variable width number)
    string(LENGTH "${number}" length)
    math(EXPR zeros "${width} - ${length}")
    set(padded "${number}")
    if(zeros GREATER 0)
        string(REPEAT "0" ${zeros} padding)
        set(padded "${padding}${number}")
    endif()
    set(${variable} "${padded}" PARENT_SCOPE)
endfunction()

foreach(part MAJOR MINOR PATCH TWEAK)
    if(NOT PROJECT_VERSION_${part} MATCHES "^[0-9]+$")
        message(FATAL_ERROR "project(VERSION) needs all four numbers, major.minor.patch.tweak")
    endif()
endforeach()
relay_zero_pad(relay_minor 2 ${PROJECT_VERSION_MINOR})
relay_zero_pad(relay_revision 4 ${PROJECT_VERSION_TWEAK})
set(BRENLOW_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${relay_minor}.${relay_revision}")
set(QUILLET_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${relay_minor}")

set(RELAY_VERSION_DIR ${PROJECT_BINARY_DIR}/version)

# relay_program_version(<program> <macro prefix> <version text> <file version>)
function(relay_program_version program prefix text file_version)
    set(PROGRAM ${program})
    set(PREFIX ${prefix})
    set(PROGRAM_VERSION ${text})
    set(PROGRAM_FILEVERSION ${file_version})
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program_version.h.in
        ${RELAY_VERSION_DIR}/${program}_version.h @ONLY)
endfunction()

relay_program_version(brenlow BRENLOW ${BRENLOW_VERSION_TEXT}
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
relay_program_version(quillet QUILLET ${QUILLET_VERSION_TEXT}
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0")

set(RELAYCTL_VERSION_TEXT "${PROJECT_VERSION}")
relay_program_version(relayctl RELAYCTL ${RELAYCTL_VERSION_TEXT}
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")

set(RELAY_MQTT_VERSION_TEXT "${PROJECT_VERSION}")
relay_program_version(relay-mqtt RELAY_MQTT ${RELAY_MQTT_VERSION_TEXT}
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")

add_library(relay_version INTERFACE)
target_include_directories(relay_version INTERFACE ${RELAY_VERSION_DIR})
