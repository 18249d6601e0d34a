// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/program_entry.h"

#include "desktop/fonts.h"
#include "desktop/lazy_icon.h"

#include <cstdio>
#include <cstring>

// Does the part of start-up that needs no window, in two steps that RunProgram calls in order. The
// arguments come first, before there is an application object, so the answer goes out through
// plain printf and the process can end without a display. Naming the application and building its
// icon follow once that object exists.
bool HandleInfoArgument(int argc, char **argv, const ProgramInfo &info)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s [--help | --version]\n"
                        "\n"
                        "%s\n"
                        "Reads %s from the working folder; the window takes no other settings.\n"
                        "Started from the desktop menu (%s-desktop), it runs in ~/.config/%s.\n"
                        "  --help     print this and end\n"
                        "  --version  print the program's name and version and end\n"
                        "More: man %s\n",
                        info.name, info.summary, qPrintable(SetupFileName(info.setup)), info.name,
                        info.name, info.name);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", info.name, info.version);
            return true;
        }
    }
    return false;
}

QIcon PrepareApplication(const ProgramInfo &info)
{
    InstallFontFallbacks();
    QApplication::setApplicationName(QString::fromUtf8(info.name));
    QApplication::setApplicationVersion(QString::fromUtf8(info.version));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(info.desktopId));
    // The name is filled in before the second half is joined on, so that half's %1 is left for
    // LazyIcon to replace by a size: "brenlow" gives ":/icons/brenlow-%1.png".
    QIcon icon = LazyIcon(QStringLiteral(":/icons/%1-").arg(QString::fromUtf8(info.name)) +
                              QStringLiteral("%1.png"),
                          {RELAY_WINDOW_ICON_SIZES});
    QApplication::setWindowIcon(icon);
    return icon;
}
