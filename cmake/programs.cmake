# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# How each program of the tree is made (brenlow/, quillet/, relayctl/): relay_add_program().

# A windowed program's icons come in these sizes, as icons/<program>-<size>.png beside the
# scalable icons/<program>.svg: the package installs them (packaging/), for the desktop's
# menus and launchers.
set(RELAY_ICON_SIZES 16 32 48 64 128 256)
# The sizes the window takes from its resources and offers the desktop itself. On X they all
# go into one property of the window (_NET_WM_ICON), made when it is first shown, so the
# largest size stays out of it (its cost: docs/performance.md); a desktop that shows the
# program larger has the installed icons.
set(RELAY_WINDOW_ICON_SIZES 16 32 48 64 128)

# relay_add_program(<program> [WINDOWED] [LIBRARY <library> <source>...]
#                   [SOURCES <source>...] [LINK <target>...])
# The executable <program>, made in the calling folder from SOURCES (default: main.cpp), with
# the version headers (cmake/program_versions.cmake).
#   LIBRARY  the program's own code in a static library of that name, which the executable
#            links, so that the tests drive the same code main() does
#   LINK     what the program's code uses: linked by the library (PUBLIC), or by the
#            executable when there is no library
#   WINDOWED a desktop program: no console window on Windows, its icons in its resources,
#            and <program>.rc, the Windows version resource, on Windows
function(relay_add_program program)
    cmake_parse_arguments(P "WINDOWED" "" "LIBRARY;SOURCES;LINK" ${ARGN})
    if(NOT P_SOURCES)
        set(P_SOURCES main.cpp)
    endif()
    set(kind)
    if(P_WINDOWED)
        set(kind WIN32)
    endif()
    add_executable(${program} ${kind} ${P_SOURCES})

    if(P_LIBRARY)
        list(POP_FRONT P_LIBRARY library)
        add_library(${library} STATIC ${P_LIBRARY})
        target_link_libraries(${library} PUBLIC ${P_LINK} relay_version)
        target_link_libraries(${program} PRIVATE ${library})
    else()
        target_link_libraries(${program} PRIVATE ${P_LINK} relay_version)
    endif()

    if(P_WINDOWED)
        set(icons)
        foreach(size IN LISTS RELAY_WINDOW_ICON_SIZES)
            list(APPEND icons icons/${program}-${size}.png)
        endforeach()
        qt_add_resources(${program} ${program}_icons PREFIX / FILES ${icons})
        if(WIN32)
            target_sources(${program} PRIVATE ${program}.rc)
        endif()
    endif()
endfunction()
