# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT

# What every project of the tree sets up alike, included right after project(): the top
# CMakeLists.txt and the fuzz targets' own (fuzz/). The language, Qt with what the link needs
# (each project asks for more on top), where programs land, the warnings, and the one include
# root.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Debian 12's Qt; the link library needs Core and SerialPort only.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core SerialPort)
qt_standard_project_setup()

# Programs land in bin/ of the build folder, whatever the folder is called.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Every library a program links is the tree's own static one or the system's, so no program
# needs a run path, in the build folder or installed. Qt's project setup gives installed ones
# $ORIGIN and $ORIGIN/../lib, and CMake pads the build's empty path with ':' for the install to
# rewrite: the loader reads each empty entry as the working folder, some 80 failed opens at
# every start (0.5 to 1 ms), and a libQt6Core.so.6 lying in the folder a program is started
# from would be loaded.
set(CMAKE_INSTALL_RPATH "")
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wall -Wextra -Wpedantic)
endif()

# Includes name their folder ("link/relay_link.h"), from the top of the tree; no target adds
# a folder of its own, so that there is one spelling.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH relay_tree)
include_directories(${relay_tree})
