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
//                             toolkit's handling, as the programs' buttons act.
// Both windows fill their background with MinimalBackground, so that the benchmark sees when
// they are first painted.

#include "cycler/brenlow_layout.h"
#include "desktop/fonts.h"
#include "desktop/twips.h"
#include "link/protocol.h"
#include "switcher/quillet_layout.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <cstring>
#include <fcntl.h>
#include <string>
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
    }
    window.show();
    return QApplication::exec();
}
