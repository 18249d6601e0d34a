// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// minimal_window: what Qt itself costs, for comparison with the real programs.
//   minimal_window            one empty window, the size of Quillet's: start-up and idle
//   minimal_window --caption  the same window showing one caption in the programs' own font,
//                             as their windows choose it (desktop/fonts.cpp): memory. Any
//                             window with a caption loads fontconfig, its fonts and the text
//                             stack (FreeType, HarfBuzz), which the empty one never maps
//   minimal_window DEVICE     the bare window, placed right of the programs' windows, each
//                             control where a program has its own:
//                             - the early button, a plain QPushButton the size of Brenlow's
//                               ON where Brenlow has OFF, which writes "RELAY 01 ON" and LF to
//                               DEVICE on the release, before the toolkit's handling, as the
//                               programs' buttons act: click to wire;
//                             - REFRESH and ALL OFF, the programs' own colour buttons
//                               (desktop/) where Quillet has them: on the click REFRESH asks
//                               for the status, ALL OFF first writes the ten OFF lines, and
//                               both wait for the answer on the window thread as the programs
//                               do, and recolour and repaint at once an ON button of cmdON(1)'s
//                               size, look and place: click to the answer painted, by a window
//                               that does nothing else.
// Both windows fill their background with MinimalBackground, so that the benchmark sees when
// they are first painted.

#include "brenlow/brenlow_layout.h"
#include "desktop/colour_button.h"
#include "desktop/fonts.h"
#include "desktop/panel_colours.h"
#include "desktop/panel_controls.h"
#include "desktop/twips.h"
#include "link/protocol.h"
#include "quillet/quillet_layout.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

const QColor MinimalBackground(0, 0, 128);

class EarlyButton : public QPushButton
{
public:
    EarlyButton(const QString &caption, QWidget *parent, int device, const std::string &line)
        : QPushButton(caption, parent), m_device(device), m_line(line)
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && isDown() &&
            hitButton(event->position().toPoint())) {
            [[maybe_unused]] const ssize_t written = write(m_device, m_line.data(), m_line.size());
        }
        QPushButton::mouseReleaseEvent(event);
    }

private:
    int m_device;
    std::string m_line;
};

// Asks the board for its status and waits for the answer: the states, read by the programs'
// own rule, or empty when none came within a few seconds.
std::string AskStatus(int device)
{
    char buffer[256];
    pollfd p{device, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(device, buffer, sizeof buffer) > 0) {
    } // what is left of an earlier answer
    const std::string request = std::string(protocol::StatusRequest) + protocol::LineEnd;
    if (write(device, request.data(), request.size()) != ssize_t(request.size()))
        return {};
    std::string received;
    while (poll(&p, 1, 3000) > 0) {
        const ssize_t n = read(device, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        received.append(buffer, std::size_t(n));
        const std::string_view states = protocol::StatusCandidate(received);
        if (protocol::HasStatusLength(states))
            return std::string(states);
    }
    return {};
}

// What REFRESH and ALL OFF do: write the lines, ask, and show relay 1's answer at once.
void Answer(int device, const std::vector<std::string> &lines, ColourButton &shown)
{
    for (const std::string &line : lines) {
        if (write(device, line.data(), line.size()) != ssize_t(line.size()))
            return;
    }
    const std::string states = AskStatus(device);
    if (states.empty())
        return;
    shown.setBackground(protocol::IsOn(states.front()) ? PanelColour::OnGreen
                                                       : PanelColour::OffGreen);
    shown.repaint();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.resize(PixelSize(QuilletLayout::Window));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, MinimalBackground);
    window.setPalette(palette);

    int device = -1;
    if (argc > 1 && std::strcmp(argv[1], "--caption") == 0) {
        InstallFontFallbacks();
        auto *caption = new QLabel(QStringLiteral("Serial Port Relay Controller"), &window);
        caption->setFont(PanelButtonFont());
        caption->setGeometry(TwipsRect(QuilletLayout::Label3));
    } else if (argc > 1) {
        device = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (device < 0)
            return 1;
        window.move(780, 0);
        InstallFontFallbacks(); // the buttons' font, chosen as the programs choose it
        const std::string line = std::string(protocol::BrenlowOn) + protocol::LineEnd;
        auto *early = new EarlyButton(QStringLiteral("ON"), &window, device, line);
        early->setGeometry(TwipsRect(BrenlowLayout::cmdOFF));

        using namespace PanelColour;
        auto *shown = new ColourButton(&window);
        SetUpButton(*shown, window, QStringLiteral("cmdON(1)"), QStringLiteral("ON"), OffGreen,
                    TwipsRect(QuilletLayout::cmdON(1)));
        auto *refresh = new ColourButton(&window);
        SetUpButton(*refresh, window, QStringLiteral("cmdRefresh"), QStringLiteral("REFRESH"),
                    OffGreen, TwipsRect(QuilletLayout::cmdRefresh));
        QObject::connect(refresh, &QPushButton::clicked,
                         [device, shown] { Answer(device, {}, *shown); });
        std::vector<std::string> allOff;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            allOff.push_back(protocol::CommandText(relay, false) + protocol::LineEnd);
        auto *allOffButton = new ColourButton(&window);
        SetUpButton(*allOffButton, window, QStringLiteral("cmdAllOff"), QStringLiteral("ALL OFF"),
                    DarkRed, TwipsRect(QuilletLayout::cmdAllOff));
        QObject::connect(allOffButton, &QPushButton::clicked,
                         [device, shown, allOff] { Answer(device, allOff, *shown); });
    }
    window.show();
    return QApplication::exec();
}
