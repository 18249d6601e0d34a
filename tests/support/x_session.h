// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A private X server (Xvfb on a display it picks itself) with one of the real programs running
// in a scratch folder, driven by xdotool as a person at a bench would drive it.
class XSession
{
public:
    XSession();
    ~XSession();

    // Empty when Xvfb, xdotool and ImageMagick's import are installed; else what is missing.
    static QString missingTools();

    bool start();
    QString error() const { return m_error; }
    QString folder() const { return m_folder.path(); }
    void writeFile(const QString &name, const QByteArray &bytes);

    // Starts the program in the folder and waits until its window, whose title starts with
    // title, is shown.
    bool launch(const QString &program, const QString &title);
    QString programOutput();

    // Clicks at the window's client-area pixel until done() says it took, at most tries times,
    // waiting up to waitMs for it after each click: a click can be lost while a window is busy.
    bool clickUntil(QPoint at, const std::function<bool(int waitMs)> &done, int tries = 4,
                    int waitMs = 2000);
    // The colour of one pixel of the window's client area.
    QColor pixel(QPoint at);

private:
    bool run(const QString &tool, const QStringList &arguments, QByteArray *output = nullptr);

    QTemporaryDir m_folder;
    QString m_error;
    QString m_display;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_program;
    QString m_window;
};
