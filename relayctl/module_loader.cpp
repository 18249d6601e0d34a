// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/module_loader.h"

#include <climits>
#include <filesystem>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// The folder of the running program, as the system names its file; empty when it cannot tell.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string program(path, std::size_t(n));
    return program.substr(0, program.rfind('/'));
}

} // namespace

void *ModuleEntry(const char *relativePath, const char *entry, std::string &why)
{
    const std::string path =
        (std::filesystem::path(ProgramFolder()) / relativePath).lexically_normal().string();
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *address = module != nullptr ? ::dlsym(module, entry) : nullptr;
    if (address == nullptr) {
        const char *error = ::dlerror();
        why = error != nullptr ? error : path + ": no " + entry;
    }
    return address;
}
