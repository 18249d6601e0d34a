// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/setup_file.h"
#include "tests/support/fake_platform.h"
#include "tests/support/message_texts.h"
#include "tests/support/relays.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/sent_lines.h"
#include "tests/support/shown_buttons.h"

#include <QDebug>
#include <QMetaType>
#include <QWidget>
#include <memory>

class ColourButton;

// The keys that press whichever button has the focus, as a click does.
struct ButtonKey {
    const char *name;
    int key;
    int modifiers;
};
inline constexpr ButtonKey ButtonKeys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                                           {"Return", Qt::Key_Return, Qt::NoModifier},
                                           {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};

// The ways a technician ends either program.
enum class Ending { ExitClicked, AltX, WindowClosed };
Q_DECLARE_METATYPE(Ending)

class MSComm;
class frmBrenlow;
class frmRelaySwitcher;

// One run of either program (by its setup variant): its window in a scratch folder with the
// emulator as COM4, the recording platform, and a scripted clock so that the 3000 ms settle
// takes no real time. Members are made and torn down in order: folder, platform, window.
class ProgramRun
{
public:
    explicit ProgramRun(SetupVariant program,
                        RelayEmulator::Options options = ScratchFolder::quickBoard());
    ~ProgramRun();

    // Writes the program's setup file for COM4 unless one is there, links the emulator in
    // (unless the port is to be missing) and runs the window's Load; the window stays hidden.
    [[nodiscard]] bool load(bool withEmulator = true);
    // Shows the window and waits until it is on screen.
    [[nodiscard]] bool show();
    // The program's start as the technician sees it: load(), then show().
    [[nodiscard]] bool start();
    // Brenlow's start with a cycle of cycleSeconds seconds, each secondLengthMs long.
    [[nodiscard]] bool start(int cycleSeconds, int secondLengthMs);

    QWidget *window() const;
    frmBrenlow &brenlow() const;
    frmRelaySwitcher &quillet() const;
    MSComm &port() const;
    RelayEmulator &board() { return folder.emulator(); }

    template <typename T> T *child(const QString &name) const
    {
        T *found = window()->findChild<T *>(name);
        if (!found)
            qWarning("no control named %s", qPrintable(name));
        return found;
    }
    ColourButton *button(const QString &name) const;
    // Relay n's buttons: Brenlow's cmdON and cmdOFF for relay 1, Quillet's cmdON(n), cmdOFF(n).
    ColourButton *onButton(int relay = 1) const;
    ColourButton *offButton(int relay = 1) const;
    // The command line that switches relay 1.
    QString command(bool on) const;

    // Clicks and returns the milliseconds the click kept the window busy.
    qint64 click(ColourButton *target);
    // The click as the desktop delivers it: from the event loop, in the same round as the
    // port's own notifications.
    void clickFromEventLoop(ColourButton *target);

    // Ends the program the given way (the platform records the end; Alt+X lets go later).
    void end(Ending how);

    QString shown() const { return ShownRelays(*window()); }
    bool shownOn(int relay = 1) const { return shown().at(relay - 1) == QLatin1Char('1'); }
    QString boardRelays() { return board::relayRow(board().relays()); }
    bool boardOn(int relay = 1) { return board().relays()[std::size_t(relay - 1)]; }
    // Quillet's STATUS label.
    QString statusText() const;

    // Every line the board took since its log was last cleared, all of them in.
    QStringList received() { return ReceivedLines(board(), port()); }
    // The same, then the log cleared.
    QStringList takeReceived();
    QStringList messages() const { return MessageTexts(platform.messages); }

    SetupVariant program;
    int cycleSeconds = 5;     // Brenlow's setup file
    int secondLengthMs = 100; // Brenlow's second: short, so that a cycle takes little time

    ScratchFolder folder;
    FakePlatform platform;

private:
    std::unique_ptr<frmBrenlow> m_brenlow;
    std::unique_ptr<frmRelaySwitcher> m_quillet;
};
