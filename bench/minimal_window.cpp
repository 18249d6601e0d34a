// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// minimal_window: what Qt itself costs, for comparison with the real programs.
//   minimal_window            one empty window, the size of Quillet's: memory and start-up
//   minimal_window DEVICE     the same with one plain push button where Brenlow has ON; a
//                             click writes "RELAY 01 ON" and LF to DEVICE: click to wire

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.resize(465, 590);

    int device = -1;
    if (argc > 1) {
        device = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (device < 0)
            return 1;
        auto *button = new QPushButton(QStringLiteral("ON"), &window);
        button->setGeometry(176, 154, 53, 37);
        QObject::connect(button, &QPushButton::clicked, [device] {
            static const char line[] = "RELAY 01 ON\n";
            [[maybe_unused]] const ssize_t written = write(device, line, sizeof line - 1);
        });
    }
    window.show();
    return app.exec();
}
