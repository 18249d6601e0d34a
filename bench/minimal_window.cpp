// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// minimal_window: what Qt itself costs, for comparison with the real programs.
//   minimal_window            one empty window, the size of Quillet's: start-up and idle
//   minimal_window --caption  the same window showing one caption in the programs' own font,
//                             as their windows choose it (desktop/fonts.cpp): memory. Any
//                             window with a caption loads fontconfig, its fonts and the text
//                             stack (FreeType, HarfBuzz), 3.6 MiB here that the empty one never
//                             maps
//   minimal_window DEVICE     the bare Qt buttons, each the size of Brenlow's ON, in a window
//                             placed right of the programs' windows; a click on either writes
//                             "RELAY 01 ON" and LF to DEVICE: click to wire. The stock
//                             QPushButton (where Brenlow has ON) writes from clicked(), which
//                             Qt emits after it has repainted the released button; the early
//                             one (where Brenlow has OFF) writes on the release, before the
//                             toolkit's handling, as the programs' buttons act. A third
//                             button, where Quillet has REFRESH, asks for the status on the
//                             release, waits for the answer on the window thread as the
//                             programs do and paints relay 1's state at once on a swatch where
//                             Quillet has cmdON(1): click to the answer painted, by a window
//                             that does nothing else.
// Both windows fill their background with MinimalBackground, so that the benchmark sees when
// they are first painted.

#include "brenlow/brenlow_layout.h"
#include "desktop/fonts.h"
#include "desktop/panel_colours.h"
#include "desktop/twips.h"
#include "link/protocol.h"
#include "quillet/quillet_layout.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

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

// Relay 1 as the board last reported it, in cmdON(1)'s colours.
class Swatch : public QWidget
{
public:
    using QWidget::QWidget;

    void setOn(bool on)
    {
        m_on = on;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), m_on ? PanelColour::OnGreen : PanelColour::OffGreen);
    }

private:
    bool m_on = false;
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

class ReadingButton : public QPushButton
{
public:
    ReadingButton(QWidget *parent, int device, Swatch *swatch)
        : QPushButton(QStringLiteral("REFRESH"), parent), m_device(device), m_swatch(swatch)
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && isDown() &&
            hitButton(event->position().toPoint())) {
            const std::string states = AskStatus(m_device);
            if (!states.empty())
                m_swatch->setOn(protocol::IsOn(states.front()));
        }
        QPushButton::mouseReleaseEvent(event);
    }

private:
    int m_device;
    Swatch *m_swatch;
};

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
        auto *button = new QPushButton(QStringLiteral("ON"), &window);
        button->setGeometry(TwipsRect(BrenlowLayout::cmdON));
        const std::string line = std::string(protocol::BrenlowOn) + protocol::LineEnd;
        QObject::connect(button, &QPushButton::clicked, [device, line] {
            [[maybe_unused]] const ssize_t written = write(device, line.data(), line.size());
        });
        auto *early = new EarlyButton(QStringLiteral("ON"), &window, device, line);
        early->setGeometry(TwipsRect(BrenlowLayout::cmdOFF));
        auto *swatch = new Swatch(&window);
        swatch->setGeometry(TwipsRect(QuilletLayout::cmdON(1)));
        auto *reading = new ReadingButton(&window, device, swatch);
        reading->setGeometry(TwipsRect(QuilletLayout::cmdRefresh));
    }
    window.show();
    return QApplication::exec();
}
