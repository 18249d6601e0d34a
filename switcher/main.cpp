// quillet: switches the ten channels of the relay controller and shows which are on.

#include "frm_relay_switcher.h"
#include "platform.h"
#include "program_info.h"
#include "quillet_version.h"
#include "twips.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    if (HandleVersionArgument(argc, argv, QUILLET_NAME, QUILLET_VERSION))
        return 0;

    QApplication app(argc, argv);
    InstallFontFallbacks();
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLET_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.relaybench.Quillet"));

    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/quillet-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    DesktopPlatform platform;
    frmRelaySwitcher window(platform);
    window.setWindowIcon(icon);
    if (!window.Load())
        return 1;
    window.show();
    return app.exec();
}
