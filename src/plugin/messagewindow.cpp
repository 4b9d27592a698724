/*
 * Opens its own connection to the X server, puts a child window into the host's window and writes
 * a wrapped text in it. The text is broken into lines once, for the width given at construction.
 * Drawing starts only from Idle, after the server has reported an exposure, so nothing appears
 * until the caller runs Idle. Where the connection failed, the constructor stops early, and Idle
 * and the destructor test for that before they use the window.
 */
#include "plugin/messagewindow.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qv::plugin {
namespace {

constexpr int kMargin = 16;
// The fixed font's cell.
constexpr int kCharWidth = 6;
constexpr int kLineHeight = 15;

// A window's side as X takes it (1 to 32767 pixels), whatever size the host gave.
uint16_t WindowSide(int pixels) { return uint16_t(std::clamp(pixels, 1, 32767)); }

} // namespace

// A width of 200 leaves 200 - 32 = 168 pixels, or 28 columns. The lower bound of one character
// matters: with 0 columns the loop in Lines would never shorten its text.
TMessageWindow::TMessageWindow(uintptr_t parent, int width, int height, const std::string& text)
    : mLines(Lines(text, size_t(std::max(width - 2 * kMargin, kCharWidth) / kCharWidth)))
{
    mConnection = xcb_connect(nullptr, nullptr);
    // xcb_connect answers an object even when it fails, so the error must be asked for, and the
    // destructor disconnects in either case.
    if (xcb_connection_has_error(mConnection))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
    mWindow = xcb_generate_id(mConnection);
    // The server reads the values in the order of their mask bits, so the background pixel must
    // come before the event mask.
    const uint32_t windowValues[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, mWindow, xcb_window_t(parent), 0, 0, WindowSide(width),
                      WindowSide(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, windowValues);
    const xcb_font_t font = xcb_generate_id(mConnection);
    xcb_open_font(mConnection, font, 5, "fixed");
    mContext = xcb_generate_id(mConnection);
    const uint32_t contextValues[] = {screen->black_pixel, screen->white_pixel, font};
    xcb_create_gc(mConnection, mContext, mWindow, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, contextValues);
    // The graphics context keeps the font in use; only the id is given up here.
    xcb_close_font(mConnection, font);
    xcb_map_window(mConnection, mWindow);
    xcb_flush(mConnection);
}

TMessageWindow::~TMessageWindow()
{
    if (!xcb_connection_has_error(mConnection)) {
        xcb_destroy_window(mConnection, mWindow);
        xcb_flush(mConnection);
    }
    xcb_disconnect(mConnection);
}

std::vector<std::string> TMessageWindow::Lines(const std::string& text, size_t columns)
{
    std::vector<std::string> lines;
    std::string rest = text;
    while (!rest.empty()) {
        // The search includes position `columns` itself, so a line may fill the width when a space
        // follows it: "Hello wide world" at 10 columns gives "Hello wide", then "world".
        size_t cut = rest.size() <= columns ? rest.size() : rest.rfind(' ', columns);
        // No usable space: a word longer than the line is cut at the width.
        if (cut == std::string::npos || cut == 0)
            cut = std::min(columns, rest.size());
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
        // When only spaces are left, the search answers npos, which the minimum turns into the
        // whole rest.
        rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
    }
    return lines;
}

void TMessageWindow::Idle()
{
    if (xcb_connection_has_error(mConnection))
        return;
    bool exposed = false;
    // Errors (a window the host destroyed first) come here too and are dropped.
    while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
        // The top bit only marks an event sent by another client, so it is masked off before
        // comparing.
        exposed = exposed || (event->response_type & 0x7F) == XCB_EXPOSE;
        std::free(event);
    }
    if (exposed)
        Draw();
}

void TMessageWindow::Draw()
{
    int y = kMargin + kLineHeight;
    for (const std::string& line : mLines) {
        // The position is sent as 16 bits signed and would wrap to a negative one.
        if (y > INT16_MAX)
            break;   // below any window X can make
        // A request carries 255 characters at most.
        const std::string shown = line.substr(0, 255);
        xcb_image_text_8(mConnection, uint8_t(shown.size()), mWindow, mContext, kMargin, int16_t(y), shown.c_str());
        y += kLineHeight;
    }
    xcb_flush(mConnection);
}

} // namespace qv::plugin
