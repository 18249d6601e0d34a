/*
 * Answers a version request on the command line and, separately, gives the Qt application its
 * identity, fonts and icon.
 */
#include "program_info.h"

#include <cstdio>
#include <cstring>

bool HandleVersionArgument(int argc, char **argv, const char *name, const char *version)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, version);
            return true;
        }
    }
    return false;
}

#include "twips.h"

#include <QApplication>

QIcon PrepareApplication(const QString &name, const QString &version, const QString &desktopId,
                         const QString &iconBase)
{
    InstallFontFallbacks();
    QApplication::setApplicationName(name);
    QApplication::setApplicationVersion(version);
    QGuiApplication::setDesktopFileName(desktopId);
    QIcon icon;
    // All six sizes go into one icon, from which Qt picks by the size it needs; iconBase "relay"
    // and size 16 give :/icons/relay-16.png.
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(iconBase).arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    return icon;
}
