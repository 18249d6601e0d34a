// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using Clock = std::chrono::steady_clock;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb &) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
};

// The benchmark's own connection to the X server: it watches top-level windows being mapped,
// reads pixels back from the server and clicks with XTest, as an operator's mouse would.
class XDisplay
{
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // Empty when connected with XTest available; otherwise what is missing.
    const std::string &error() const { return m_error; }

    struct Mapped {
        xcb_window_t window = XCB_NONE;
        Clock::time_point at; // when the MapNotify reached us
    };

    // The first top-level window of process pid (by _NET_WM_PID) mapped from now on.
    std::optional<Mapped> waitForMap(pid_t pid, Clock::time_point deadline);

    // Forgets MapNotify events seen so far, so the next wait sees only new windows.
    void dropEvents();

    // Where the window's client area starts, in root coordinates.
    std::optional<Point> origin(xcb_window_t window);
    std::optional<Point> size(xcb_window_t window);

    // One pixel of the window's contents as the server holds them.
    std::optional<Rgb> pixel(xcb_window_t window, Point at);

    // When a pixel was seen to change. A reading is a round trip to the server (its cost is a
    // figure of the run), so the change is only known to lie between two readings: the server
    // read the pixel, taken as the middle of each round trip, still without the colour at one and
    // with it at the next. at is the middle of those two moments, uncertainty half their
    // distance; a change seen by the very first reading gets that reading's moment.
    struct Seen {
        Clock::time_point at;
        double uncertaintyMs = 0;
        double readingMs = 0; // round trip of the reading that saw it
    };

    // Polls the pixel until it shows the colour.
    std::optional<Seen> waitForPixel(xcb_window_t window, Point at, Rgb colour,
                                     Clock::time_point deadline);

    // Round trips of n readings of one pixel of a window that does not change, in ms: what a
    // reading costs with nothing else drawing.
    std::vector<double> pixelReadings(xcb_window_t window, Point at, int n);

    void moveTo(Point rootPosition);
    void press();
    // Sends the button release (the moment a push button acts) and returns when it was sent.
    Clock::time_point release();

    // Clicks on a window of our own, n times: from the release sent to its ButtonRelease
    // event read back, in ms. The part of every click that is the X server's.
    std::vector<double> selfClicks(int n);

    // A round trip: everything sent so far has been processed by the server.
    void sync();

private:
    std::optional<pid_t> windowPid(xcb_window_t window);
    void fakeInput(std::uint8_t type, std::uint8_t detail, Point at = {});

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_pidAtom = XCB_NONE;
    std::string m_error;
};
