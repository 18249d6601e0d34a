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

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wall -Wextra -Wpedantic)
endif()

# Includes name their folder ("link/relay_link.h"), from the top of the tree; no target adds
# a folder of its own, so that there is one spelling.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH relay_tree)
include_directories(${relay_tree})
