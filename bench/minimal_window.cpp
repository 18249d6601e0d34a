// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// minimal_window: what Qt itself costs, for comparison with the real programs.
//   minimal_window            one empty window, the size of Quillet's: memory and start-up
//   minimal_window DEVICE     the bare Qt button: one plain push button the size of Brenlow's
//                             ON in a window placed right of the programs' windows; a click
//                             writes "RELAY 01 ON" and LF to DEVICE from clicked(): click to wire
// Both windows fill their background with MinimalBackground, so that the benchmark sees when
// they are first painted.

#include "link/protocol.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const QColor MinimalBackground(0, 0, 128);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.resize(465, 590);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, MinimalBackground);
    window.setPalette(palette);

    int device = -1;
    if (argc > 1) {
        device = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (device < 0)
            return 1;
        window.move(780, 0);
        auto *button = new QPushButton(QStringLiteral("ON"), &window);
        button->setGeometry(176, 154, 53, 37);
        const std::string line = std::string(protocol::BrenlowOn) + protocol::LineEnd;
        QObject::connect(button, &QPushButton::clicked, [device, line] {
            [[maybe_unused]] const ssize_t written = write(device, line.data(), line.size());
        });
    }
    window.show();
    return QApplication::exec();
}
