// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/program_run.h"

#include "brenlow/frm_brenlow.h"
#include "desktop/colour_button.h"
#include "link/protocol_qt.h"
#include "quillet/frm_relay_switcher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

// Runs one of the two program windows on a recording platform, with an emulated board behind its
// port. The constructor makes exactly one of m_brenlow and m_quillet, and the shared helpers
// choose by which of them is set. load() has the setup file and the port in place before the
// window's own Load runs, and show() follows it; clicks and label reads then find their controls
// by name in that window.
ProgramRun::ProgramRun(SetupVariant program, RelayEmulator::Options options)
    : program(program), folder(std::move(options))
{
    // Readings go 0, 1000, 2000, 3000, so the 3000 ms settle is over by the third reading after
    // its first.
    platform.clock = steppingClock(0, 1000);
    if (program == SetupVariant::Brenlow)
        m_brenlow = std::make_unique<frmBrenlow>(platform);
    else
        m_quillet = std::make_unique<frmRelaySwitcher>(platform);
}

ProgramRun::~ProgramRun() = default;

bool ProgramRun::load(bool withEmulator)
{
    // A setup file that the test wrote beforehand is kept, and cycleSeconds then has no effect.
    if (!QFile::exists(folder.path() + QLatin1Char('/') + SetupFileName(program))) {
        if (program == SetupVariant::Brenlow)
            folder.writeBrenlowSetup(4, QStringLiteral("9600"), cycleSeconds);
        else
            folder.writeQuilletSetup(4);
    }
    if (withEmulator && !folder.startEmulator(4))
        return false;
    if (m_brenlow) {
        m_brenlow->setSecondLength(secondLengthMs);
        return m_brenlow->Load();
    }
    return m_quillet->Load();
}

bool ProgramRun::show()
{
    window()->show();
    return QTest::qWaitForWindowExposed(window());
}

bool ProgramRun::start()
{
    return load() && show();
}

bool ProgramRun::start(int seconds, int secondLength)
{
    cycleSeconds = seconds;
    secondLengthMs = secondLength;
    return start();
}

QWidget *ProgramRun::window() const
{
    // The cast gives both branches one type, as the two window classes are unrelated pointers to
    // the conditional operator.
    return m_brenlow ? static_cast<QWidget *>(m_brenlow.get()) : m_quillet.get();
}

frmBrenlow &ProgramRun::brenlow() const
{
    Q_ASSERT(m_brenlow);
    return *m_brenlow;
}

frmRelaySwitcher &ProgramRun::quillet() const
{
    Q_ASSERT(m_quillet);
    return *m_quillet;
}

MSComm &ProgramRun::port() const
{
    return m_brenlow ? m_brenlow->MSComm1 : m_quillet->MSComm1;
}

ColourButton *ProgramRun::button(const QString &name) const
{
    return child<ColourButton>(name);
}

ColourButton *ProgramRun::onButton(int relay) const
{
    return button(m_brenlow ? QStringLiteral("cmdON") : QStringLiteral("cmdON(%1)").arg(relay));
}

ColourButton *ProgramRun::offButton(int relay) const
{
    return button(m_brenlow ? QStringLiteral("cmdOFF") : QStringLiteral("cmdOFF(%1)").arg(relay));
}

QString ProgramRun::command(bool on) const
{
    if (m_brenlow)
        return protocol::QText(on ? protocol::BrenlowOn : protocol::BrenlowOff);
    return protocol::QCommandText(1, on);
}

qint64 ProgramRun::click(ColourButton *target)
{
    QElapsedTimer took;
    took.start();
    QTest::mouseClick(target, Qt::LeftButton);
    return took.elapsed();
}

void ProgramRun::clickFromEventLoop(ColourButton *target)
{
    bool done = false;
    QTimer::singleShot(0, target, [&] {
        QTest::mouseClick(target, Qt::LeftButton);
        done = true;
    });
    // Sleeps until there are events instead of spinning. It must not return before the click is
    // done, because the lambda writes to the local done by reference.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ProgramRun::end(Ending how)
{
    switch (how) {
    case Ending::ExitClicked:
        click(button(QStringLiteral("cmdExit")));
        break;
    case Ending::AltX:
        QTest::keyClick(window(), Qt::Key_X, Qt::AltModifier);
        break;
    case Ending::WindowClosed:
        window()->close();
        break;
    }
}

QString ProgramRun::statusText() const
{
    return child<QLabel>(QStringLiteral("lblStatus"))->text();
}

QStringList ProgramRun::takeReceived()
{
    QStringList lines = received();
    // Cleared only after received() has gathered the lines, so the next call returns just what
    // came later.
    board().clearLog();
    return lines;
}
