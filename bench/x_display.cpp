// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/x_display.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Plays the user and the eye of the benchmark over a single X connection: it finds a program's
// window by its process, moves and clicks the mouse through XTest, and reads single pixels to time
// a repaint. The constructor leaves a message in m_error when the display cannot be used. A click
// is moveTo, press, release, in that order. All waits share one event queue and discard what they
// do not look for, so an event passed over by one is lost to the next.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb hands out replies and events from malloc, and the caller has to free them. A null reply is
// fine here, as unique_ptr then skips the deleter.
template <typename T> Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // One is added because the cast cuts off the fraction: 2.7 ms left gives 3, and 0.4 gives 1
    // instead of a 0 that would make poll spin.
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

} // namespace

XDisplay::XDisplay()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect does not return null on failure but a connection in an error state, which still
    // has to be disconnected; the destructor does that.
    if (xcb_connection_has_error(m_connection)) {
        m_error = "cannot connect to the X display (is DISPLAY set?)";
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;

    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (!xtest || !xtest->present) {
        m_error = "the X server has no XTest extension";
        return;
    }

    const char pidName[] = "_NET_WM_PID";
    // The 0 has the server create the atom if no program has used it yet, so that windows which
    // set it later still match. The length leaves out the terminating zero.
    auto atom = own(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, sizeof pidName - 1, pidName), nullptr));
    m_pidAtom = atom ? atom->atom : XCB_NONE;

    // Asks for the MapNotify events of the root's children, which waitForMap lives on. The sync
    // after it makes sure that the server has the request before a program is started.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    sync();
}

XDisplay::~XDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void XDisplay::sync()
{
    // The server handles a connection's requests in order, so once this small request is answered
    // all earlier ones have been carried out. The answer itself is not used.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

std::optional<pid_t> XDisplay::windowPid(xcb_window_t window)
{
    auto reply = own(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // The value's length is in bytes. It is 0 when the property is missing or of another type, so
    // such a window has no known process.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
    return static_cast<pid_t>(pid);
}

void XDisplay::dropEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        std::free(event);
}

std::optional<XDisplay::Mapped> XDisplay::waitForMap(pid_t pid, Clock::time_point deadline)
{
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // Taken before windowPid, whose round trip would otherwise count as part of the
            // start-up.
            const Clock::time_point seen = Clock::now();
            const auto owned = own(event);
            // The top bit marks events sent by another client and is not part of the type.
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            // Override-redirect windows, such as menus and tooltips, are not a program's main
            // window.
            if (map->override_redirect)
                continue;
            if (windowPid(map->window) == pid)
                return Mapped{map->window, seen};
        }
        // Checked only once the queue is empty, so an event that has already arrived still counts
        // after the deadline. On a broken connection poll would return at once, over and over.
        if (xcb_connection_has_error(m_connection) || Clock::now() >= deadline)
            return std::nullopt;
        pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&p, 1, millisecondsUntil(deadline));
    }
}

std::optional<Point> XDisplay::origin(xcb_window_t window)
{
    // Asks where the window's own corner lies on the root, which stays right when a window manager
    // has put the window inside a frame.
    auto reply = own(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return Point{reply->dst_x, reply->dst_y};
}

std::optional<Point> XDisplay::size(xcb_window_t window)
{
    auto reply =
        own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!reply)
        return std::nullopt;
    return Point{reply->width, reply->height};
}

std::optional<Rgb> XDisplay::pixel(xcb_window_t window, Point at)
{
    // The server refuses to read a window that is not viewable or a point outside it; the reply is
    // then null and the caller gets nothing.
    auto reply = own(xcb_get_image_reply(m_connection,
                                         xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                       window, static_cast<std::int16_t>(at.x),
                                                       static_cast<std::int16_t>(at.y), 1, 1, ~0u),
                                         nullptr));
    // 24 and 32 bit deep windows both come as 32 bits a pixel, blue first.
    if (!reply || xcb_get_image_data_length(reply.get()) < 4)
        return std::nullopt;
    const std::uint8_t *data = xcb_get_image_data(reply.get());
    return Rgb{data[2], data[1], data[0]};
}

std::optional<XDisplay::Seen> XDisplay::waitForPixel(xcb_window_t window, Point at, Rgb colour,
                                                     Clock::time_point deadline)
{
    std::optional<Clock::time_point> before; // the server's reading before this one
    while (Clock::now() < deadline) {
        const Clock::time_point sent = Clock::now();
        const std::optional<Rgb> seen = pixel(window, at);
        const Clock::time_point replied = Clock::now();
        // The server read the pixel somewhere between sending and reply; the middle is at most
        // half a round trip off.
        const Clock::time_point read = sent + (replied - sent) / 2;
        if (seen == colour) {
            const double readingMs =
                std::chrono::duration<double, std::milli>(replied - sent).count();
            // The colour was there at the first look, so no earlier reading bounds the change, and
            // the margin covers only this reading.
            if (!before)
                return Seen{read, readingMs / 2, readingMs};
            // The change lies between two readings, so the middle is given with half their
            // distance: readings at 10.0 and 10.6 ms give 10.3 ± 0.3.
            return Seen{*before + (read - *before) / 2,
                        std::chrono::duration<double, std::milli>(read - *before).count() / 2,
                        readingMs};
        }
        before = read;
        // A short breath between readings, so that the server is free for the program's drawing.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return std::nullopt;
}

// Stops at the first failed reading, so the result may hold fewer than n values, or none.
std::vector<double> XDisplay::pixelReadings(xcb_window_t window, Point at, int n)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const Clock::time_point sent = Clock::now();
        if (!pixel(window, at))
            break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return ms;
}

void XDisplay::fakeInput(std::uint8_t type, std::uint8_t detail, Point at)
{
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_root,
                        static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y), 0);
}

void XDisplay::moveTo(Point rootPosition)
{
    // For motion a detail of 0 means an absolute position on the root, 1 would mean a relative
    // one.
    fakeInput(XCB_MOTION_NOTIFY, 0, rootPosition);
    sync();
}

void XDisplay::press()
{
    fakeInput(XCB_BUTTON_PRESS, 1);
    sync();
}

Clock::time_point XDisplay::release()
{
    // The clock starts before the request is queued, and a flush is enough: a sync would hold the
    // caller for a round trip while the program is already reacting.
    const Clock::time_point sent = Clock::now();
    fakeInput(XCB_BUTTON_RELEASE, 1);
    xcb_flush(m_connection);
    return sent;
}

// Times the server's own share of a click, from the faked release to its event at a window of
// ours, with no other program's handling in between.
std::vector<double> XDisplay::selfClicks(int n)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const std::uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 700, 700, 60, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(m_connection, window);
    sync();
    // The middle of the window: 700 plus half of 60.
    moveTo({730, 730});

    const auto waitFor = [this](std::uint8_t type,
                                Clock::time_point deadline) -> std::optional<Clock::time_point> {
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const Clock::time_point seen = Clock::now();
                const bool match = (event->response_type & 0x7f) == type;
                std::free(event);
                if (match)
                    return seen;
            }
            pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&p, 1, millisecondsUntil(deadline));
        }
        return std::nullopt;
    };

    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        fakeInput(XCB_BUTTON_PRESS, 1);
        xcb_flush(m_connection);
        if (!waitFor(XCB_BUTTON_PRESS, Clock::now() + 1s))
            break;
        std::this_thread::sleep_for(20ms);
        const Clock::time_point sent = release();
        const auto seen = waitFor(XCB_BUTTON_RELEASE, Clock::now() + 1s);
        // A lost event ends the series, and the samples so far are returned.
        if (!seen)
            break;
        ms.push_back(std::chrono::duration<double, std::milli>(*seen - sent).count());
        std::this_thread::sleep_for(20ms);
    }
    xcb_destroy_window(m_connection, window);
    // Once the destruction has been carried out its events have arrived too, so dropEvents leaves
    // none of them for a later wait.
    sync();
    dropEvents();
    return ms;
}
