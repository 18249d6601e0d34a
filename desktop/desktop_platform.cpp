// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/desktop_platform.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTextStream>
#include <cstdlib>

std::uint32_t DesktopPlatform::tickCount()
{
    return MonotonicTickCount();
}

void DesktopPlatform::processEvents(int maxWaitMs)
{
    PumpEvents(maxWaitMs);
}

void DesktopPlatform::showMessage(const Message &message)
{
    // Also on standard error, for whoever started the program from a terminal or a script.
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << message.title << ": " << message.text;
    if (!message.secondary.isEmpty())
        err << " (" << message.secondary << ")";
    err << Qt::endl;

    QMessageBox box(QMessageBox::NoIcon, message.title, message.text, QMessageBox::Ok);
    box.setInformativeText(message.secondary);
    box.exec();
}

void DesktopPlatform::endProcess(int exitCode)
{
    // std::exit skips the window and its component: the port it handed in is released here.
    releasePorts();
    std::exit(exitCode);
}
