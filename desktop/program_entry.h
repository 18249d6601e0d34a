// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/desktop_platform.h"
#include "desktop/end_signals.h"
#include "desktop/first_paint.h"
#include "desktop/screen_fit.h"
#include "link/setup_file.h"

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <utility>

// What names a program to the desktop.
struct ProgramInfo {
    const char *name;      // "brenlow": the command, and what --version prints first
    const char *version;   // "1.00.0001"
    const char *desktopId; // "io.github.relaybench.Brenlow", the desktop entry's name
    const char *summary;   // what the window does, one line for --help
    SetupVariant setup;    // whose setup file it reads from the working folder
};

// Handles the two command-line arguments the programs know: --help prints the usage and
// --version "<name> <version>", each to standard output; true when one did, and the program
// should end. Anything else is ignored: the window takes its settings from its setup file.
bool HandleInfoArgument(int argc, char **argv, const ProgramInfo &info);

// Names the application, registers the font fallbacks and sets the application icon from
// the resources :/icons/<name>-<size>.png, each decoded when first needed; returns the icon
// for the window.
QIcon PrepareApplication(const ProgramInfo &info);

// The whole of a program's main(): --help and --version, the application, SIGTERM, SIGINT and
// SIGHUP turned into the same end as EXIT, the window's Load before it is first shown, then the
// event loop. Load returns false only when the process is ending. The first events Load
// processes (those of the start-up wait) prepare the window's first paint; without a wait,
// or under a message box, that is done just before the window shows.
template <typename Window> int RunProgram(int argc, char **argv, const ProgramInfo &info)
{
    if (HandleInfoArgument(argc, argv, info))
        return 0;
    QApplication app(argc, argv);
    const QIcon icon = PrepareApplication(info);
    DesktopPlatform platform;
    EndProcessOnSignals(platform);
    Window window(platform);
    // EXIT and the end signals end the process without the window's destructor: the
    // platform closes its port on the way out.
    platform.releaseAtEnd(window.MSComm1);
    window.setWindowIcon(icon);
    FitToScreen(window);
    bool prepared = false;
    const auto prepare = [&] {
        if (!std::exchange(prepared, true))
            PrepareFirstPaint(window);
    };
    QTimer::singleShot(0, &window, [&] {
        // Not under a message box: it is shown first, and the window is done before show().
        if (!QApplication::activeModalWidget())
            prepare();
    });
    if (!window.Load())
        return 1;
    prepare();
    window.show();
    return QApplication::exec();
}
