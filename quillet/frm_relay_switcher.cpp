// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "quillet/frm_relay_switcher.h"

#include "desktop/fonts.h"
#include "desktop/panel_controls.h"
#include "desktop/twips.h"
#include "desktop/window_platform.h"
#include "link/number_text.h"
#include "link/protocol_qt.h"
#include "quillet/quillet_layout.h"
#include "quillet_version.h"

#include <QApplication>
#include <QCloseEvent>

using namespace PanelColour;
using QuilletLayout::Tab;

// Builds the window, wires its buttons to the serial link and keeps the relays' state in the ON
// buttons' backgrounds. Load() comes after construction, since it fills in the labels and buttons
// made here. A click reads the colour to decide whether a line must go out, sets the colour once
// the line has left, and then lets RefreshRelays() put the board's own answer in its place. When
// the port refuses a line, the click ends in a warning instead of a refresh.
frmRelaySwitcher::frmRelaySwitcher(WindowPlatform &platform, QWidget *parent)
    : QWidget(parent), m_platform(platform), m_link(MSComm1, platform)
{
    setObjectName(QStringLiteral("frmRelaySwitcher"));
    setWindowTitle(QStringLiteral("Quillet Control for Arduino Uno (Quillet.ino)"));
    FillBackground(*this, White);
    resize(PixelSize(QuilletLayout::Window));

    MSComm1.setObjectName(QStringLiteral("MSComm1"));
    connect(&MSComm1, &MSComm::OnComm, this, [this] { m_link.DrainInput(); });

    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    SetUpLabel(Label3, *this, QStringLiteral("Label3"),
               QStringLiteral("Serial Port Relay Controller"), TwipsRect(QuilletLayout::Label3),
               {White, Red, PanelButtonFont(), Qt::AlignHCenter});
    // One label holds both column headings, so the 53 blanks decide where COMMAND stands; another
    // font or size moves it.
    SetUpLabel(Label1, *this, QStringLiteral("Label1"),
               QStringLiteral("  CHANNEL") + QString(53, QLatin1Char(' ')) +
                   QStringLiteral("COMMAND"),
               TwipsRect(QuilletLayout::Label1),
               {White, QColor(), PointFont(QStringLiteral("Arial"), 8.25, false, true)});

    for (int i = 1; i <= RelayCount; ++i) {
        SetUpLabel(*lblRelay(i), *this, IndexedName("lblRelay", i),
                   QString::number(i) + QStringLiteral(" - "),
                   TwipsRect(QuilletLayout::lblRelay(i)),
                   {White, QColor(), PointFont(QStringLiteral("Arial"), 12, true)});
        SetUpButton(*cmdON(i), *this, IndexedName("cmdON", i), QStringLiteral("ON"), OffGreen,
                    TwipsRect(QuilletLayout::cmdON(i)));
        SetUpButton(*cmdOFF(i), *this, IndexedName("cmdOFF", i), QStringLiteral("OFF"), DarkRed,
                    TwipsRect(QuilletLayout::cmdOFF(i)));
        cmdON(i)->describeState(OnGreen, OffGreen);
        // No name is known yet, so a screen reader has "Channel 3: switch on" until Load() brings
        // the names from the setup.
        NameChannelButtons(i, QString());
        // The channel is captured by value: each button keeps its own number, and a reference to
        // the loop's i would not outlive the loop.
        connect(cmdON(i), &QPushButton::clicked, this, [this, i] { SwitchOn(i); });
        connect(cmdOFF(i), &QPushButton::clicked, this, [this, i] { SwitchOff(i); });
    }

    SetUpButton(cmdRefresh, *this, QStringLiteral("cmdRefresh"), QStringLiteral("REFRESH"),
                OffGreen, TwipsRect(QuilletLayout::cmdRefresh));
    SetUpButton(cmdAllOff, *this, QStringLiteral("cmdAllOff"), QStringLiteral("ALL OFF"), DarkRed,
                TwipsRect(QuilletLayout::cmdAllOff));
    SetUpLabel(Label2, *this, QStringLiteral("Label2"), QStringLiteral("STATUS:"),
               TwipsRect(QuilletLayout::Label2),
               {buttonFace, QColor(), PointFont(QStringLiteral("MS Sans Serif"), 8.25, true)});
    SetUpLabel(
        lblStatus, *this, QStringLiteral("lblStatus"), QString(),
        TwipsRect(QuilletLayout::lblStatus),
        {buttonFace, QColor(), PointFont(QStringLiteral("Comic Sans MS"), 9.75), Qt::AlignHCenter});
    SetUpButton(cmdExit, *this, QStringLiteral("cmdExit"), QStringLiteral("E&XIT"), DarkRed,
                TwipsRect(QuilletLayout::cmdExit));
    SetUpLabel(Label4, *this, QStringLiteral("Label4"),
               QStringLiteral("Quillet " QUILLET_VERSION " - ten channel relay switcher"),
               TwipsRect(QuilletLayout::Label4),
               {LightGrey, QColor(), std::nullopt, Qt::AlignHCenter});

    cmdRefresh.setAccessibleName(QStringLiteral("Refresh: read the relays' state"));
    cmdAllOff.setAccessibleName(QStringLiteral("All channels: switch off"));
    cmdExit.setAccessibleName(QStringLiteral("Exit"));

    connect(&cmdAllOff, &QPushButton::clicked, this, [this] {
        // The board is asked only when all the lines went out. After a refused line a status query
        // would add a second warning for the same port.
        if (AllRelaysOff())
            RefreshRelays();
        else
            m_link.ShowPortNotFound();
    });
    // The lambda drops the bool that clicked() carries and leaves the default argument in force,
    // so a closed port is reported on each press.
    connect(&cmdRefresh, &QPushButton::clicked, this, [this] { RefreshRelays(); });
    connect(&cmdExit, &QPushButton::clicked, this, [this] { m_platform.endProcess(0); });

    // With the rows as laid out this gives ON and OFF of channels 1 to 8, ALL OFF, REFRESH, EXIT,
    // then OFF 9, ON 9, OFF 10, ON 10: 23 controls.
    QList<QWidget *> order;
    for (int i = 1; i <= RelayCount; ++i) {
        if (QuilletLayout::Row(i).tab == Tab::BeforeAllOff)
            order << cmdON(i) << cmdOFF(i);
    }
    order << &cmdAllOff << &cmdRefresh << &cmdExit;
    for (int i = 1; i <= RelayCount; ++i) {
        if (QuilletLayout::Row(i).tab == Tab::AfterExit)
            order << cmdOFF(i) << cmdON(i);
    }
    // Each call puts the second control right after the first, so the pairs must be linked from
    // front to back; in another sequence a later call would break a link already made.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    cmdON(1)->setFocus();
}

bool frmRelaySwitcher::Load()
{
    const bool setupRead =
        m_link.OpenPort(SetupVariant::Quillet, [this](int relay, const QString &name) {
            // The accessors index with at(), which throws outside the array, so a number beyond
            // the channels is dropped here. The check also keeps the narrowing to 16 bits below
            // free of loss.
            if (relay >= 1 && relay <= RelayCount) {
                lblRelay(relay)->setText(NumberText(std::int16_t(relay)) + QStringLiteral(" - ") +
                                         name);
                NameChannelButtons(relay, name);
            }
        });
    if (!setupRead)
        return false;
    // The result of the refresh does not count: with a closed port or a silent board Load() still
    // returns true, and the window comes up with its buttons in the off colour.
    RefreshRelays(ClosedPortWarning::AlreadyShown);
    return true;
}

void frmRelaySwitcher::NameChannelButtons(int relay, const QString &name)
{
    // What a screen reader says: "Channel 3, Pump: switch on", or without a name
    // "Channel 3: switch on".
    QString channel = QStringLiteral("Channel ") + QString::number(relay);
    // A name of nothing but blanks counts as none, so no comma is left hanging in the spoken text.
    if (const QString shown = name.trimmed(); !shown.isEmpty())
        channel += QStringLiteral(", ") + shown;
    cmdON(relay)->setAccessibleName(channel + QStringLiteral(": switch on"));
    cmdOFF(relay)->setAccessibleName(channel + QStringLiteral(": switch off"));
}

void frmRelaySwitcher::closeEvent(QCloseEvent *event)
{
    // Closing the window takes the same way out as EXIT. Accepting the event matters only if
    // endProcess() comes back.
    m_platform.endProcess(0);
    event->accept();
}

void frmRelaySwitcher::RefreshRelays(ClosedPortWarning closedPort)
{
    const StatusResult result = m_link.QueryStatus();
    // Silence gets its own message. Other errors show the port warning, except a port that is not
    // open when the caller says this was already shown.
    if (!result.ok()) {
        // What the buttons show stays as it was: a guess is worse than a stale reading.
        if (result.error == LinkError::NoAnswer)
            ShowNotResponding();
        else if (result.error != LinkError::NotOpen || closedPort == ClosedPortWarning::Show)
            m_link.ShowPortNotFound();
        return;
    }
    const RelayStatus &status = *result.status;
    // What the board said shows now, not once the toolkit has finished the click that asked:
    // the colours first, painted before anything else is done, then the caption, whose text
    // and glyphs take longer than the buttons and are painted in the toolkit's next pass. A
    // command's text, set once its line went out, waits for that pass as well.
    lblStatus.setUpdatesEnabled(false);
    for (int i = 1; i <= RelayCount; ++i)
        cmdON(i)->setBackground(status.isOn(i) ? OnGreen : OffGreen);
    // Delivers only this window's pending paint request. Clicks and timers stay queued, so no
    // other handler can run in the middle of a refresh.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
    // Switched on again before the text is set, because a repaint asked for while updates are off
    // would be dropped.
    lblStatus.setUpdatesEnabled(true);
    lblStatus.setText(status.text());
}

void frmRelaySwitcher::SwitchOn(int relay)
{
    // A channel already shown as on sends nothing and asks nothing. The colour is tested first, so
    // the line goes out only for a channel shown as off.
    if (cmdON(relay)->background() != OffGreen || !SendCommand(relay, true))
        return;
    // Set before the refresh: if the board then does not answer, RefreshRelays() leaves the
    // colours alone and the button shows what was last commanded.
    cmdON(relay)->setBackground(OnGreen);
    RefreshRelays();
}

void frmRelaySwitcher::SwitchOff(int relay)
{
    // A channel shown as off gets no command, but the board is still asked below, which corrects a
    // colour that had gone stale.
    if (cmdON(relay)->background() == OnGreen) {
        if (!SendCommand(relay, false))
            return;
        cmdON(relay)->setBackground(OffGreen);
    }
    RefreshRelays();
}

bool frmRelaySwitcher::SendCommand(int relay, bool on)
{
    const QString text = protocol::QCommandText(relay, on);
    // The line first: the caption is painted at the next pass of the event loop either way,
    // and a command that never left must not be claimed by the label.
    if (!m_link.SendLine(text).ok()) {
        // The warning is shown here and the label keeps its old text, so callers only have to
        // return on false.
        m_link.ShowPortNotFound();
        return false;
    }
    lblStatus.setText(text);
    return true;
}

bool frmRelaySwitcher::AllRelaysOff()
{
    for (int i = 1; i <= RelayCount; ++i) {
        // A port that refused one line refuses the rest; one warning is enough.
        if (!m_link.SendLine(protocol::QCommandText(i, false)).ok())
            return false;
        // Coloured line by line: if the port refuses channel 4, channels 1 to 3 show off and 4 to
        // 10 keep what they showed.
        cmdON(i)->setBackground(OffGreen);
    }
    return true;
}

void frmRelaySwitcher::ShowNotResponding()
{
    m_platform.showMessage({QStringLiteral("WARNING"),
                            QStringLiteral("Relay Controller on COM") +
                                NumberText(m_link.Setup().CommPortNumber) +
                                QStringLiteral(" Not Responding!"),
                            QString()});
}
