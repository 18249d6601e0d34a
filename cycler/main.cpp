// brenlow: switches relay 1 of the relay controller by hand, or cycles its power.

#include "brenlow_version.h"
#include "frm_brenlow.h"
#include "platform.h"
#include "program_info.h"

#include <QApplication>

// Starts the window program. The version argument is handled before QApplication, which needs a
// display, is built. The platform is declared ahead of the window that refers to it and so
// outlives it, and a failed Load returns 1 before anything is shown.
int main(int argc, char **argv)
{
    if (HandleVersionArgument(argc, argv, BRENLOW_NAME, BRENLOW_VERSION))
        return 0;

    QApplication app(argc, argv);
    const QIcon icon = PrepareApplication(QStringLiteral(BRENLOW_NAME), QStringLiteral(BRENLOW_VERSION),
                                          QStringLiteral("io.github.relaybench.Brenlow"),
                                          QStringLiteral("brenlow"));

    DesktopPlatform platform;
    frmBrenlow window(platform);
    window.setWindowIcon(icon);
    if (!window.Load())
        return 1;
    window.show();
    return app.exec();
}
