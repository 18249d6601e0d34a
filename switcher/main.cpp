// quillet: switches the ten channels of the relay controller and shows which are on.

#include "frm_relay_switcher.h"
#include "platform.h"
#include "program_info.h"
#include "quillet_version.h"

#include <QApplication>

// Builds application, platform and window in turn, and enters the event loop only once the window
// has loaded.
int main(int argc, char **argv)
{
    // Comes before QApplication, which needs a display, so a version query works without one.
    if (HandleVersionArgument(argc, argv, QUILLET_NAME, QUILLET_VERSION))
        return 0;

    QApplication app(argc, argv);
    const QIcon icon = PrepareApplication(QStringLiteral(QUILLET_NAME), QStringLiteral(QUILLET_VERSION),
                                          QStringLiteral("io.github.relaybench.Quillet"),
                                          QStringLiteral("quillet"));

    // Declared before the window, which keeps a reference to it and so must be destroyed first.
    DesktopPlatform platform;
    frmRelaySwitcher window(platform);
    window.setWindowIcon(icon);
    if (!window.Load())
        return 1;
    window.show();
    return app.exec();
}
