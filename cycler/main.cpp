// brenlow: switches relay 1 of the relay controller by hand, or cycles its power.

#include "brenlow_version.h"
#include "frm_brenlow.h"
#include "platform.h"
#include "program_info.h"
#include "twips.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    if (HandleVersionArgument(argc, argv, BRENLOW_NAME, BRENLOW_VERSION))
        return 0;

    QApplication app(argc, argv);
    InstallFontFallbacks();
    QApplication::setApplicationName(QStringLiteral(BRENLOW_NAME));
    QApplication::setApplicationVersion(QStringLiteral(BRENLOW_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.relaybench.Brenlow"));

    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/brenlow-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    DesktopPlatform platform;
    frmBrenlow window(platform);
    window.setWindowIcon(icon);
    if (!window.Load())
        return 1;
    window.show();
    return app.exec();
}
