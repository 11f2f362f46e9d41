#pragma once
// The machine in a desktop window (SDL2): the emulated screen drawn as a crisp 4:3 picture, keys
// and text typed into the window as BIOS key codes, the pointer and its buttons for the mouse
// driver, the speaker through the sound card. Closing the window ends the run.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "pc/frontend.h"
#include "pc/frontends/window/sdl_keys.h"
#include "pc/picture/console_fonts.h"
#include "pc/picture/render.h"

namespace pc {

struct WindowOptions {
    // The window covers the whole display from the start (the picture scaled to fill it, its
    // aspect kept, black bars beside it).
    bool fullscreen = false;
};

class WindowFrontend final : public Frontend {
public:
    // Opens the window "Tavrel". Throws std::runtime_error with a message for the user when there
    // is no display to open it on or the console fonts are missing.
    explicit WindowFrontend(WindowOptions options = {});
    ~WindowFrontend() override;
    WindowFrontend(const WindowFrontend&) = delete;
    WindowFrontend& operator=(const WindowFrontend&) = delete;

    // Whether a window can be opened here: DISPLAY or WAYLAND_DISPLAY is set and SDL's video
    // starts on it.
    static bool available();

    void take_events(Machine& machine) override;
    // Draws and shows the screen when anything visible changed (text, pixels, palette, mode, the
    // cursor's blink phase) or the window needs repainting.
    void present(const Machine& machine) override;
    // An 800 Hz tone of a quarter second; nothing when there is no sound device. The sound card
    // is opened at the first beep, with the sound library's complaints kept off standard error.
    void beep() override;
    // The desktop's clipboard through SDL's: the offered text becomes its content (on X11 the
    // window owns the CLIPBOARD selection and answers for it from take_events, so it holds only
    // while the window is open, unless a clipboard manager copies it); reading it asks the owner,
    // waiting up to about a second for an answer. An empty or unanswered clipboard reads as nothing.
    void offer_clipboard(std::string_view utf8) override;
    std::optional<std::string> read_clipboard() override;
    // The X server connection, or -1 when not on X11.
    int event_fd() const override;
    bool has_pointing_device() const override { return true; }
    // Shows the last screen, with "press any key to close" in the title, until a key (not a
    // modifier alone), a click, the window's close or a signal.
    void wait_for_dismissal(Machine& machine) override;
    // Writes the last text screen to standard output and closes the window.
    void finish(const Machine& machine) override;

    // The window's title (until the wait for dismissal names its own).
    void show_title(std::string_view title) override;
    // Full screen on or off (the desktop's own full-screen mode: no change of video mode).
    void set_fullscreen(bool on);
    bool fullscreen() const;
    // The other of the two (F8 f): always possible in a window.
    bool toggle_full_screen() override;

    // The whole drawing area as it shows the machine's screen now, drawn afresh and read back
    // from the renderer. Empty once the window is closed. For tests.
    picture::Image capture(const Machine& machine);

private:
    struct Sdl;  // SDL's objects, kept out of this header

    // One event of the window's own (closed, focus, exposed), and one of the pointer's.
    void take_window_event(Machine& machine, const SDL_WindowEvent& event);
    void take_pointer_event(Machine& machine, const SDL_Event& event);
    void upload(const Machine& machine);
    void draw();
    void close();

    picture::ConsoleFonts fonts_;
    std::unique_ptr<Sdl> sdl_;
    window::KeyTranslator keys_;
    std::vector<TypedKey> typed_;
    bool focused_ = true;  // with the keyboard focus gone, no modifier key counts as held
    picture::Image image_;
    std::optional<picture::FrameKey> shown_;  // what the texture holds
    bool repaint_ = true;                    // the window lost its contents (resized, exposed)
    std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
};

}  // namespace pc
