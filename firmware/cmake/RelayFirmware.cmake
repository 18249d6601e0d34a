# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# Builds the relay controller's sketch for an Arduino Uno with avr-gcc and Debian's Arduino
# core, the way the core's boards.txt and platform.txt build it, without the Arduino IDE.
#
#   relay_firmware(<name> [BAUD <rate>] [ACTIVE_LOW] [EXCLUDE_FROM_ALL] [DEFINES <NAME=VALUE>...])
#
# makes the target <name> and ${CMAKE_BINARY_DIR}/firmware/<name>.elf and <name>.hex, prints
# their flash and RAM use and fails when the image does not fit a Uno with its bootloader.
# The target's properties RELAY_FIRMWARE_ELF and RELAY_FIRMWARE_HEX hold the two paths.
# RELAY_FIRMWARE_FOUND tells whether the tools and the core were found; relay_firmware() is
# defined only then, and may be called from any folder.

set(RELAY_ARDUINO_AVR_DIR /usr/share/arduino/hardware/arduino/avr
    CACHE PATH "The Arduino AVR core's hardware folder (Debian: arduino-core-avr)")

find_program(RELAY_AVR_GCC avr-gcc)
find_program(RELAY_AVR_GXX avr-g++)
find_program(RELAY_AVR_GCC_AR avr-gcc-ar)
find_program(RELAY_AVR_OBJCOPY avr-objcopy)
find_program(RELAY_AVR_SIZE avr-size)
find_file(RELAY_AVR_LIBC_IO_H avr/io.h PATHS /usr/lib/avr/include /usr/avr/include NO_DEFAULT_PATH)

set(RELAY_FIRMWARE_FOUND TRUE)
set(_relay_missing "")
foreach(tool RELAY_AVR_GCC RELAY_AVR_GXX RELAY_AVR_GCC_AR RELAY_AVR_OBJCOPY RELAY_AVR_SIZE)
    if(NOT ${tool})
        list(APPEND _relay_missing "${tool} (gcc-avr, binutils-avr)")
    endif()
endforeach()
if(NOT RELAY_AVR_LIBC_IO_H)
    list(APPEND _relay_missing "avr/io.h (avr-libc)")
endif()
if(NOT EXISTS ${RELAY_ARDUINO_AVR_DIR}/cores/arduino/Arduino.h)
    list(APPEND _relay_missing "${RELAY_ARDUINO_AVR_DIR}/cores/arduino (arduino-core-avr)")
endif()
if(_relay_missing)
    set(RELAY_FIRMWARE_FOUND FALSE)
    list(JOIN _relay_missing ", " _relay_missing)
    set(_relay_why "Relay controller firmware: NOT built, missing ${_relay_missing}. Install gcc-avr avr-libc arduino-core-avr (scripts/setup.sh does), or configure with -DRELAY_BUILD_FIRMWARE=OFF to silence this.")
    message(WARNING "${_relay_why}")
    # `--target firmware` says why instead of "unknown target".
    add_custom_target(firmware
        COMMAND ${CMAKE_COMMAND} -E echo "${_relay_why}"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
    return()
endif()

# The settings every function below needs, set in the scope of the function that runs it
# (relay_firmware may be called from any folder, where this file's variables are not seen).
macro(_relay_firmware_settings)
    # The Uno with its bootloader: boards.txt's uno.upload.maximum_size and maximum_data_size.
    set(RELAY_UNO_FLASH_BYTES 32256)
    set(RELAY_UNO_RAM_BYTES 2048)

    set(RELAY_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware)
    set(_relay_core_src ${RELAY_ARDUINO_AVR_DIR}/cores/arduino)
    set(_relay_variant ${RELAY_ARDUINO_AVR_DIR}/variants/standard)
    set(_relay_sketch_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../relay_controller)
    cmake_path(NORMAL_PATH _relay_sketch_dir)
    set(_relay_ino_wrapper ${RELAY_FIRMWARE_DIR}/sketch/relay_controller.ino.cpp)

    set(_relay_target_flags -mmcu=atmega328p -DF_CPU=16000000L -DARDUINO=10807
        -DARDUINO_AVR_UNO -DARDUINO_ARCH_AVR)
    set(_relay_c_flags -c -g -Os -std=gnu11 -ffunction-sections -fdata-sections -flto
        -fno-fat-lto-objects ${_relay_target_flags})
    # DECIMAL_DIG: gcc-avr 5.4 defines it for C only, and the core's WString.cpp needs it.
    set(_relay_cxx_flags -c -g -Os -std=gnu++11 -fno-exceptions -ffunction-sections
        -fdata-sections -fno-threadsafe-statics -flto ${_relay_target_flags}
        -DDECIMAL_DIG=__DECIMAL_DIG__)
    set(_relay_asm_flags -c -g -x assembler-with-cpp -flto ${_relay_target_flags})
    set(_relay_link_flags -Os -g -flto -fuse-linker-plugin -Wl,--gc-sections -mmcu=atmega328p)
endmacro()

# _relay_compile(<object> <source> <compiler> <flags...>): one object with its header
# dependencies, from a custom command.
function(_relay_compile object source compiler)
    get_filename_component(dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    get_filename_component(shown ${source} NAME)
    add_custom_command(OUTPUT ${object}
        COMMAND ${compiler} ${ARGN} -MMD -MP -MF ${object}.d -MT ${object} ${source} -o ${object}
        DEPENDS ${source}
        DEPFILE ${object}.d
        COMMENT "AVR: compiling ${shown}"
        VERBATIM)
endfunction()

# The Arduino core as one archive, shared by every firmware. Built once per build folder.
function(_relay_arduino_core)
    get_property(done GLOBAL PROPERTY RELAY_ARDUINO_CORE_ARCHIVE)
    if(done)
        return()
    endif()
    _relay_firmware_settings()
    set(out ${RELAY_FIRMWARE_DIR}/core)
    set(includes -I${_relay_core_src} -I${_relay_variant})
    file(GLOB c_sources ${_relay_core_src}/*.c)
    file(GLOB cxx_sources ${_relay_core_src}/*.cpp)
    file(GLOB asm_sources ${_relay_core_src}/*.S)
    set(objects "")
    foreach(source ${c_sources})
        get_filename_component(name ${source} NAME)
        _relay_compile(${out}/${name}.o ${source} ${RELAY_AVR_GCC} ${_relay_c_flags} -w ${includes})
        list(APPEND objects ${out}/${name}.o)
    endforeach()
    foreach(source ${cxx_sources})
        get_filename_component(name ${source} NAME)
        _relay_compile(${out}/${name}.o ${source} ${RELAY_AVR_GXX} ${_relay_cxx_flags} -w
            -fpermissive -Wno-error=narrowing ${includes})
        list(APPEND objects ${out}/${name}.o)
    endforeach()
    foreach(source ${asm_sources})
        get_filename_component(name ${source} NAME)
        _relay_compile(${out}/${name}.o ${source} ${RELAY_AVR_GCC} ${_relay_asm_flags} ${includes})
        list(APPEND objects ${out}/${name}.o)
    endforeach()
    set(archive ${out}/libarduino-core.a)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
        COMMAND ${RELAY_AVR_GCC_AR} rcs ${archive} ${objects}
        DEPENDS ${objects}
        COMMENT "AVR: archiving the Arduino core"
        VERBATIM)
    add_custom_target(relay-arduino-core DEPENDS ${archive})

    # The sketch's .ino becomes C++ the way the Arduino IDE makes it: Arduino.h first.
    file(CONFIGURE OUTPUT ${_relay_ino_wrapper} CONTENT
"// Generated by the build: the sketch as the Arduino IDE compiles it.
#include <Arduino.h>
#include \"${_relay_sketch_dir}/relay_controller.ino\"
" @ONLY)
    set_property(GLOBAL PROPERTY RELAY_ARDUINO_CORE_ARCHIVE ${archive})
endfunction()

function(relay_firmware name)
    cmake_parse_arguments(F "ACTIVE_LOW;EXCLUDE_FROM_ALL" "BAUD" "DEFINES" ${ARGN})
    if(F_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "relay_firmware(${name}): unknown arguments ${F_UNPARSED_ARGUMENTS}")
    endif()
    _relay_arduino_core()
    get_property(core GLOBAL PROPERTY RELAY_ARDUINO_CORE_ARCHIVE)
    _relay_firmware_settings()

    set(defines "")
    if(F_BAUD)
        list(APPEND defines -DRELAY_BAUD=${F_BAUD})
    endif()
    if(F_ACTIVE_LOW)
        list(APPEND defines -DRELAY_ACTIVE_LOW=1)
    endif()
    foreach(define ${F_DEFINES})
        list(APPEND defines -D${define})
    endforeach()

    # Not -isystem for the core: avr-gcc wraps such headers in extern "C", and Arduino.h
    # overloads functions.
    set(flags ${_relay_cxx_flags} -Wall -Wextra ${defines} -I${_relay_core_src}
        -I${_relay_variant} -I${_relay_sketch_dir})
    set(objdir ${RELAY_FIRMWARE_DIR}/objects/${name})
    _relay_compile(${objdir}/relay_controller.ino.o ${_relay_ino_wrapper} ${RELAY_AVR_GXX} ${flags})
    _relay_compile(${objdir}/line_parser.o ${_relay_sketch_dir}/line_parser.cpp ${RELAY_AVR_GXX} ${flags})
    set(objects ${objdir}/relay_controller.ino.o ${objdir}/line_parser.o)

    set(elf ${RELAY_FIRMWARE_DIR}/${name}.elf)
    set(hex ${RELAY_FIRMWARE_DIR}/${name}.hex)
    add_custom_command(OUTPUT ${elf} ${hex}
        COMMAND ${RELAY_AVR_GCC} ${_relay_link_flags} -o ${elf} ${objects} ${core} -lm
        COMMAND ${RELAY_AVR_OBJCOPY} -O ihex -R .eeprom ${elf} ${hex}
        COMMAND ${CMAKE_COMMAND} -DSIZE_TOOL=${RELAY_AVR_SIZE} -DNAME=${name} -DELF=${elf}
            -DHEX=${hex} -DFLASH_LIMIT=${RELAY_UNO_FLASH_BYTES} -DRAM_LIMIT=${RELAY_UNO_RAM_BYTES}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_size.cmake
        DEPENDS ${objects} ${core} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_size.cmake
        COMMENT "AVR: linking ${name}.elf"
        VERBATIM)
    set(all ALL)
    if(F_EXCLUDE_FROM_ALL)
        set(all "")
    endif()
    add_custom_target(${name} ${all} DEPENDS ${elf} ${hex})
    # The archive is built by one target only, before any firmware links against it.
    add_dependencies(${name} relay-arduino-core)
    set_target_properties(${name} PROPERTIES RELAY_FIRMWARE_ELF ${elf} RELAY_FIRMWARE_HEX ${hex})
    if(TARGET firmware)
        add_dependencies(firmware ${name})
    endif()
endfunction()
