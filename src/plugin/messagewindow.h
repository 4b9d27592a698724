#pragma once
// A text in the host's editor area, drawn by the plug-in itself on X11 (the plug-in draws nothing
// else; the engine library draws the program's windows): what the user must know when there is no
// engine to show, such as which engine library was looked for where. A child window of the host's
// window, white with black text in the server's fixed font, lines broken at spaces to its width,
// drawn again whenever the server asks. Without a display, or for a window id the server does not
// know, nothing shows and nothing fails. Host's user-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace qv::plugin {

class TMessageWindow {
public:
    // parent: the host's X11 window id.
    TMessageWindow(uintptr_t parent, int width, int height, const std::string& text);
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    // Draws what the server asks to be drawn again.
    void Idle();
    // The text as its lines at that many characters at most.
    static std::vector<std::string> Lines(const std::string& text, size_t columns);

private:
    void Draw();

    xcb_connection_t* mConnection = nullptr;
    uint32_t mWindow = 0;
    uint32_t mContext = 0;
    std::vector<std::string> mLines;
};

} // namespace qv::plugin
