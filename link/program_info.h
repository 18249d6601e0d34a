#pragma once

// Handles the one command-line argument the programs know, --version, by printing
// "<name> <version>"; true when it did, and the program should end. Anything else is ignored.
bool HandleVersionArgument(int argc, char **argv, const char *name, const char *version);

#include <QIcon>
#include <QString>

// Names the application, registers the font fallbacks and sets the application icon from
// the resources :/icons/<iconBase>-<size>.png; returns the icon for the window.
QIcon PrepareApplication(const QString &name, const QString &version, const QString &desktopId,
                         const QString &iconBase);
