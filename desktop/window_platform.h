// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/platform.h"

#include <QString>

// What a window needs beyond every program's platform: a modal message box and ending the
// process. The programs hand in DesktopPlatform (on Widgets); tests hand in one that records
// the boxes and the end instead. Nothing here needs more than Qt Core.

struct Message {
    QString title;     // "FILE WARNING", "WARNING"
    QString text;      // the exact message text
    QString secondary; // why, in the operating system's words; may be empty
};

class WindowPlatform : public Platform
{
public:
    // A modal box with one OK button and no icon; returns once it is dismissed.
    virtual void showMessage(const Message &message) = 0;

    // Ends the process at once, closing the ports handed to releaseAtEnd first. A test double
    // may record the call and return instead.
    virtual void endProcess(int exitCode) = 0;
};
