# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# cmake -DSIZE_TOOL=avr-size -DNAME=n -DELF=f.elf -DHEX=f.hex -DFLASH_LIMIT=b -DRAM_LIMIT=b -P check_size.cmake
# Prints a firmware's flash and static RAM use; removes the image and fails when it does not fit.

execute_process(COMMAND ${SIZE_TOOL} -A ${ELF} OUTPUT_VARIABLE sections RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${ELF} ${HEX})
    message(FATAL_ERROR "${SIZE_TOOL} failed on ${ELF}")
endif()

set(flash 0)
set(ram 0)
string(REPLACE "\n" ";" lines "${sections}")
foreach(line ${lines})
    if(line MATCHES "^\\.(text|data|bss|noinit)[ \t]+([0-9]+)")
        set(section ${CMAKE_MATCH_1})
        set(bytes ${CMAKE_MATCH_2})
        if(section STREQUAL "text" OR section STREQUAL "data")
            math(EXPR flash "${flash} + ${bytes}")
        endif()
        if(NOT section STREQUAL "text")
            math(EXPR ram "${ram} + ${bytes}")
        endif()
    endif()
endforeach()

math(EXPR flash_pct "${flash} * 100 / ${FLASH_LIMIT}")
math(EXPR ram_pct "${ram} * 100 / ${RAM_LIMIT}")
message("${NAME}: flash ${flash} of ${FLASH_LIMIT} bytes (${flash_pct}%), "
    "RAM ${ram} of ${RAM_LIMIT} bytes (${ram_pct}%) before the stack")
if(flash GREATER FLASH_LIMIT OR ram GREATER RAM_LIMIT)
    file(REMOVE ${ELF} ${HEX})
    message(FATAL_ERROR "${NAME} does not fit an Arduino Uno with its bootloader")
endif()
