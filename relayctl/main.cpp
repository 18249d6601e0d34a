// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relayctl: the relay controller from a shell or a script. A plain call on a named port takes
// the quick path; every other call, and one that does not go exactly as asked, is relayctl on
// Qt's, loaded for it.

#include "link/exit_status.h"
#include "relayctl/module_loader.h"
#include "relayctl/qt_module.h"
#include "relayctl/quick_call.h"
#include "relayctl/quick_run.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// text as a JSON string's content.
std::string JsonText(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Without its module relayctl can do no more than say so: one line, and with --json the
// failure's object as relayctl prints one.
int Unloadable(int argc, char **argv, const std::string &why)
{
    const std::string text = "its module cannot be loaded (" + why + ").";
    std::fprintf(stderr, "relayctl: %s\n", text.c_str());
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--json" || argument == "-j") {
            std::printf("{\"error\":\"%s\",\"exit\":%d}\n", JsonText(text).c_str(),
                        int(ExitStatus::Usage));
            break;
        }
    }
    return int(ExitStatus::Usage);
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<QuickCall> call = ReadQuickCall(argc, argv)) {
        if (const std::optional<int> status = RunQuickCall(*call))
            return *status;
    }
    std::string why;
    void *entry = ModuleEntry(RELAYCTL_QT_MODULE, QtEntryName, why);
    if (entry == nullptr)
        return Unloadable(argc, argv, why);
    return reinterpret_cast<decltype(&relayctl_qt_main)>(entry)(argc, argv);
}
