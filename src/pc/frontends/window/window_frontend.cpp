#include "pc/frontends/window/window_frontend.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/end_of_run.h"
#include "pc/frontends/text_dump.h"
#include "pc/frontends/window/beep_tone.h"
#include "pc/frontends/window/quiet_standard_error.h"
#include "pc/frontends/window/scaler.h"
#include "pc/frontends/window/x11_event_fd.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr const char* window_title = "Tavrel";
constexpr const char* dismissal_title = "Tavrel - press any key to close";
// The longest the wait for dismissal goes without looking for a signal.
constexpr int dismissal_signal_check_ms = 100;
constexpr int minimum_width = 320;
constexpr int minimum_height = 240;
constexpr int beep_sample_rate_hz = 44100;
constexpr int16_t beep_amplitude = 6000;  // about a fifth of full scale: a beep, not a blast

// Hints that must be set before SDL starts: the machine handles SIGINT and SIGTERM itself, and a
// focused window grabs the keyboard so that Alt+Tab and the like reach the program.
// The picture is drawn by SDL's own software renderer straight into the window's surface (shared
// memory with the X server), not through OpenGL: on a display without a GPU, OpenGL is Mesa's
// llvmpipe, which starts a thread per core and took more CPU for 60 presents a second than the
// whole program for thousands of updates. The environment variables of the same names
// (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION) still choose otherwise.
void set_sdl_hints() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, window_title);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The largest whole multiple of the 640x480 picture that fits on the desktop with room to spare.
void initial_window_size(int& width, int& height) {
    int factor = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        factor = std::max(1, std::min(usable.w * 9 / 10 / window::picture_base_width,
                                      usable.h * 9 / 10 / window::picture_base_height));
    }
    width = window::picture_base_width * factor;
    height = window::picture_base_height * factor;
}

// The faces, once there is a display to draw them on: without one, that is the error to report.
picture::ConsoleFonts fonts_for_a_window() {
    if (!has_display()) {
        throw std::runtime_error(
            "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    return picture::load_console_fonts();
}

// SDL's wheel steps away from the user positive (unless the system flips them); the mouse driver
// counts towards the user positive.
int wheel_notches_towards_user(const SDL_MouseWheelEvent& wheel) {
    const int away = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    return -away;
}

uint8_t button_bits(uint32_t sdl_state) {
    uint8_t bits = 0;
    if (sdl_state & SDL_BUTTON_LMASK) bits |= 1;
    if (sdl_state & SDL_BUTTON_RMASK) bits |= 2;
    if (sdl_state & SDL_BUTTON_MMASK) bits |= 4;
    return bits;
}

// Modifiers and locks do nothing alone, so they do not count as the key that closes the window.
bool is_modifier_or_lock(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) || scancode == SDL_SCANCODE_MODE ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK;
}

uint8_t button_bit(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

}  // namespace

struct WindowFrontend::Sdl {
    bool video = false;
    bool audio = false;
    bool audio_tried = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    int event_fd = -1;  // the X connection
    SDL_AudioDeviceID audio_device = 0;
    std::vector<int16_t> tone;

    ~Sdl() {
        if (audio_device != 0) SDL_CloseAudioDevice(audio_device);
        if (audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The point of the drawing area (renderer pixels) under a window position (window units,
    // which differ on a high-density display).
    void to_drawing_area(int window_x, int window_y, double& x, double& y) const {
        int window_width = 0, window_height = 0, area_width = 0, area_height = 0;
        SDL_GetWindowSize(window, &window_width, &window_height);
        SDL_GetRendererOutputSize(renderer, &area_width, &area_height);
        x = window_width > 0 ? window_x * static_cast<double>(area_width) / window_width : 0.0;
        y = window_height > 0 ? window_y * static_cast<double>(area_height) / window_height : 0.0;
    }

    window::Rect picture() const {
        int area_width = 0, area_height = 0;
        SDL_GetRendererOutputSize(renderer, &area_width, &area_height);
        const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        return window::picture_rect(area_width, area_height, fullscreen);
    }

    void open_audio() {
        audio_tried = true;
        // On a machine without a sound device the sound library tells standard error so at length.
        const window::QuietStandardError quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        audio = true;
        SDL_AudioSpec wanted{};
        wanted.freq = beep_sample_rate_hz;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = 1024;
        // No changes allowed: SDL converts to whatever the device plays.
        audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        if (audio_device == 0) return;
        tone = window::square_wave(beep_sample_rate_hz, window::beep_frequency_hz,
                                   window::beep_duration_ms, beep_amplitude);
        SDL_PauseAudioDevice(audio_device, 0);
    }
};

bool WindowFrontend::available() {
    if (!has_display()) return false;
    set_sdl_hints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

WindowFrontend::WindowFrontend(WindowOptions options)
    : fonts_(fonts_for_a_window()), sdl_(std::make_unique<Sdl>()) {
    set_sdl_hints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    }
    sdl_->video = true;
    int width = 0, height = 0;
    initial_window_size(width, height);
    // Hidden until it has its renderer: an OpenGL renderer replaces the window with a new one,
    // and a window shown at once would appear, vanish and come back.
    sdl_->window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                    height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!sdl_->window) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    // No vsync: presenting must never hold up the one thread the program runs on.
    // The renderer the hints name (software unless the environment says otherwise), else any.
    sdl_->renderer = SDL_CreateRenderer(sdl_->window, -1, 0);
    if (!sdl_->renderer) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(sdl_->window, minimum_width, minimum_height);
    SDL_ShowWindow(sdl_->window);
    if (options.fullscreen) set_fullscreen(true);
    SDL_SetWindowKeyboardGrab(sdl_->window, SDL_TRUE);
    SDL_StartTextInput();
    sdl_->event_fd = window::x11_connection_fd(sdl_->window);
}

WindowFrontend::~WindowFrontend() = default;

void WindowFrontend::set_fullscreen(bool on) {
    if (!sdl_->window) return;
    SDL_SetWindowFullscreen(sdl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    repaint_ = true;
}

bool WindowFrontend::toggle_full_screen() {
    if (!sdl_) return false;  // closed
    set_fullscreen(!fullscreen());
    return true;
}

void WindowFrontend::show_title(std::string_view title) {
    if (sdl_) SDL_SetWindowTitle(sdl_->window, std::string(title).c_str());
}

bool WindowFrontend::fullscreen() const {
    return sdl_->window && (SDL_GetWindowFlags(sdl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void WindowFrontend::take_window_event(Machine& machine, const SDL_WindowEvent& event) {
    if (event.event == SDL_WINDOWEVENT_CLOSE) machine.request_end(exit_normal);
    // Keys held when the focus went are let go of elsewhere, unseen.
    if (event.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        focused_ = false;
        machine.set_modifier_keys(modifier_key::none);
    }
    if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        focused_ = true;
        machine.set_modifier_keys(window::modifier_keys_of(static_cast<uint16_t>(SDL_GetModState())));
    }
    repaint_ = true;  // resized, exposed, restored: draw again
}

void WindowFrontend::take_pointer_event(Machine& machine, const SDL_Event& event) {
    const bool motion = event.type == SDL_MOUSEMOTION;
    double x = 0, y = 0;
    sdl_->to_drawing_area(motion ? event.motion.x : event.button.x, motion ? event.motion.y : event.button.y, x, y);
    const window::PictureFraction at = window::picture_fraction(sdl_->picture(), x, y);
    if (motion) {
        machine.update_pointer({at.x, at.y, button_bits(event.motion.state)});
        return;
    }
    const uint8_t held = machine.pointer().buttons;
    const uint8_t bit = button_bit(event.button.button);
    machine.update_pointer({at.x, at.y,
                            event.type == SDL_MOUSEBUTTONDOWN ? static_cast<uint8_t>(held | bit)
                                                              : static_cast<uint8_t>(held & ~bit)});
}

void WindowFrontend::take_events(Machine& machine) {
    if (!sdl_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                machine.request_end(exit_normal);
                break;
            case SDL_WINDOWEVENT:
                take_window_event(machine, event.window);
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                shown_.reset();  // the texture's contents are gone
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // The keys held as of this event, so that a click later in the batch has them.
                if (focused_) machine.set_modifier_keys(window::modifier_keys_of(event.key.keysym.mod));
                keys_.feed(event, typed_);
                break;
            case SDL_TEXTINPUT:
                keys_.feed(event, typed_);
                break;
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                take_pointer_event(machine, event);
                break;
            case SDL_MOUSEWHEEL:
                machine.turn_wheel(wheel_notches_towards_user(event.wheel));
                break;
            default:
                break;
        }
    }
    keys_.flush(typed_);
    for (const TypedKey& key : typed_) machine.keyboard().push(key);  // a full buffer drops keys
    typed_.clear();
}

void WindowFrontend::upload(const Machine& machine) {
    const bool blink_on = picture::cursor_blink_on(std::chrono::steady_clock::now() - opened_);
    const picture::FrameKey key = picture::frame_key(machine.text(), machine.vga(), blink_on);
    if (shown_ == key) return;
    picture::render_screen(machine.text(), machine.vga(), fonts_, blink_on, image_);
    if (!sdl_->texture || sdl_->texture_width != image_.width || sdl_->texture_height != image_.height) {
        if (sdl_->texture) SDL_DestroyTexture(sdl_->texture);
        sdl_->texture = SDL_CreateTexture(sdl_->renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, image_.width, image_.height);
        sdl_->texture_width = image_.width;
        sdl_->texture_height = image_.height;
        if (!sdl_->texture) return;
    }
    SDL_UpdateTexture(sdl_->texture, nullptr, image_.pixels.data(),
                      image_.width * static_cast<int>(sizeof(uint32_t)));
    shown_ = key;
    repaint_ = true;
}

void WindowFrontend::draw() {
    SDL_SetRenderDrawColor(sdl_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_->renderer);
    const window::Rect picture = sdl_->picture();
    if (sdl_->texture && picture.width > 0) {
        const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
        SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, &target);
    }
}

void WindowFrontend::present(const Machine& machine) {
    if (!sdl_) return;
    upload(machine);
    if (!repaint_) return;
    draw();
    SDL_RenderPresent(sdl_->renderer);
    repaint_ = false;
}

picture::Image WindowFrontend::capture(const Machine& machine) {
    picture::Image image;
    if (!sdl_) return image;
    upload(machine);
    draw();
    SDL_GetRendererOutputSize(sdl_->renderer, &image.width, &image.height);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    if (SDL_RenderReadPixels(sdl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image.pixels.data(),
                             image.width * static_cast<int>(sizeof(uint32_t))) != 0) {
        return {};
    }
    SDL_RenderPresent(sdl_->renderer);
    repaint_ = false;
    return image;
}

void WindowFrontend::beep() {
    if (!sdl_) return;
    if (!sdl_->audio_tried) sdl_->open_audio();
    if (sdl_->audio_device == 0 || sdl_->tone.empty()) return;
    const auto tone_bytes = static_cast<Uint32>(sdl_->tone.size() * sizeof(int16_t));
    // Bells that come faster than they sound join the one already waiting instead of piling up.
    if (SDL_GetQueuedAudioSize(sdl_->audio_device) > tone_bytes) return;
    SDL_QueueAudio(sdl_->audio_device, sdl_->tone.data(), tone_bytes);
}

void WindowFrontend::offer_clipboard(std::string_view utf8) {
    if (!sdl_) return;
    // SDL takes a C string: a NUL in the text ends it there, as it would for any X client.
    SDL_SetClipboardText(std::string(utf8).c_str());
    // The new ownership reaches the X server only when SDL next flushes its connection: until
    // then another client asking for the clipboard finds the old owner (or none). Pumping flushes;
    // the events it reads wait in SDL's queue for take_events.
    SDL_PumpEvents();
}

std::optional<std::string> WindowFrontend::read_clipboard() {
    if (!sdl_) return std::nullopt;
    // SDL_HasClipboardText would ask the owner for the whole text too: one request does for both.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return std::nullopt;
    std::string utf8(text);
    SDL_free(text);
    if (utf8.empty()) return std::nullopt;
    return utf8;
}

int WindowFrontend::event_fd() const {
    return sdl_ ? sdl_->event_fd : -1;
}

void WindowFrontend::wait_for_dismissal(Machine& machine) {
    if (!sdl_) return;
    SDL_SetWindowTitle(sdl_->window, dismissal_title);
    // Keys and clicks made before the end was on the screen were not meant for this.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    for (;;) {
        if (Machine::signal_arrived()) return;
        present(machine);
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, dismissal_signal_check_ms)) continue;
        switch (event.type) {
            case SDL_QUIT:
            case SDL_MOUSEBUTTONDOWN:
                return;
            case SDL_KEYDOWN:
                if (!event.key.repeat && !is_modifier_or_lock(event.key.keysym.scancode)) return;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
                repaint_ = true;
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                shown_.reset();
                break;
            default:
                break;
        }
    }
}

void WindowFrontend::finish(const Machine& machine) {
    const std::string screen = dump_text_screen(machine.text());
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    std::fflush(stdout);
    close();
}

void WindowFrontend::close() { sdl_.reset(); }

}  // namespace pc
