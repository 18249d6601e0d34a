// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/module_loader.h"

#include <climits>
#include <filesystem>

#include <dlfcn.h>
#include <unistd.h>

// Finds the running program through /proc/self/exe and, from its folder, loads a module and looks
// up its entry point.
std::string ProgramFile()
{
    char path[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

void *ModuleEntry(const char *relativePath, const char *entry, std::string &why)
{
    const std::string path = (std::filesystem::path(ProgramFile()).parent_path() / relativePath)
                                 .lexically_normal()
                                 .string();
    // RTLD_NOW resolves the module's functions here, so a missing one is reported through why
    // instead of ending the program at a later call.
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *address = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (address == nullptr) {
        const char *error = ::dlerror();
        why = error != nullptr ? error : path + ": no " + entry;
    }
    return address;
}
