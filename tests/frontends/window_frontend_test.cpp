// The window itself, on a private Xvfb: the picture read back from the renderer, events in, the
// bell through a sound device or none, the run's end, and the clear failure without a display.

#ifdef TAVREL_HAVE_WINDOW

#include <gtest/gtest.h>
#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pc/frontends/window/scaler.h"
#include "pc/frontends/window/window_frontend.h"
#include "pc/machine.h"
#include "support/child_process.h"
#include "support/xvfb_display.h"

namespace {

using pc::KeyCode;
using pc::Rgb6;
using pc::VideoMode;
using pc::WindowFrontend;

class WindowFrontendTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        display_ = test_support::XvfbDisplay::start(why);
        if (!display_) {
            if (test_support::running_in_ci()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        ::setenv("DISPLAY", display_->name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        frontend_ = std::make_unique<WindowFrontend>();
        machine_.attach_frontend(frontend_.get());
    }
    void TearDown() override {
        machine_.attach_frontend(nullptr);
        frontend_.reset();
    }

    // A new window, which sees the environment as it is now.
    void reopen_window() {
        machine_.attach_frontend(nullptr);
        frontend_.reset();
        frontend_ = std::make_unique<WindowFrontend>();
        machine_.attach_frontend(frontend_.get());
    }

    // The picture's pixel at a fraction of its width and height.
    static uint32_t picture_pixel(const pc::picture::Image& image, double fx, double fy) {
        const pc::window::Rect picture = pc::window::picture_rect(image.width, image.height);
        return image.at(picture.x + static_cast<int>(fx * (picture.width - 1)),
                        picture.y + static_cast<int>(fy * (picture.height - 1)));
    }

    std::unique_ptr<test_support::XvfbDisplay> display_;
    pc::Machine machine_;
    std::unique_ptr<WindowFrontend> frontend_;
};

TEST_F(WindowFrontendTest, ShowsMode13hThroughTheCurrentPalette) {
    pc::Vga& vga = machine_.vga();
    vga.set_mode(VideoMode::mode13);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) vga.plot(x, y, x < 160 ? 200 : 4);
    }
    vga.set_palette(200, Rgb6{63, 0, 42});
    frontend_->present(machine_);
    pc::picture::Image image = frontend_->capture(machine_);
    ASSERT_GT(image.width, 0);
    EXPECT_EQ(picture_pixel(image, 0.0, 0.0), 0xFFFF00AAu);
    EXPECT_EQ(picture_pixel(image, 0.49, 0.99), 0xFFFF00AAu);
    EXPECT_EQ(picture_pixel(image, 0.51, 0.5), 0xFFAA0000u) << "default colour 4, red";
    EXPECT_EQ(picture_pixel(image, 1.0, 1.0), 0xFFAA0000u);

    vga.set_palette(200, Rgb6{0, 63, 0});
    image = frontend_->capture(machine_);
    EXPECT_EQ(picture_pixel(image, 0.25, 0.5), 0xFF00FF00u) << "a palette change recolours at once";
}

TEST_F(WindowFrontendTest, EventsReachTheKeyboardPointerAndTheRun) {
    EXPECT_TRUE(frontend_->has_pointing_device());
    EXPECT_GE(frontend_->event_fd(), 0) << "the X connection, for the idle wait";

    // The server's own pointer starts in the middle of its screen, over the window: move it away
    // and take what that caused, so that only the events below count.
    SDL_WarpMouseGlobal(0, 0);
    for (int i = 0; i < 5; ++i) {
        frontend_->take_events(machine_);
        SDL_Delay(20);
    }
    machine_.keyboard().clear();

    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_F10;
    event.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_LEFTBRACKET;  // on a German layout the key that types ü
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_TEXTINPUT;
    std::strcpy(event.text.text, "ü");
    SDL_PushEvent(&event);

    // The drawing area is 640x480 or a multiple: the picture fills it at a whole factor.
    const pc::picture::Image image = frontend_->capture(machine_);
    const pc::window::Rect picture = pc::window::picture_rect(image.width, image.height);
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_RIGHT;
    event.button.x = picture.x + picture.width - 1;
    event.button.y = picture.y;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = picture.x;
    event.motion.y = picture.y + picture.height - 1;
    event.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK;
    SDL_PushEvent(&event);

    event = {};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = picture.x;
    event.button.y = picture.y;
    SDL_PushEvent(&event);
    event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = 2;  // two notches away from the user
    SDL_PushEvent(&event);

    frontend_->take_events(machine_);
    EXPECT_EQ(machine_.keyboard().pop_typed(), (pc::TypedKey{KeyCode::extended(113), pc::modifier_key::left_alt}));
    EXPECT_EQ(machine_.keyboard().pop(), KeyCode::of_character(129));
    EXPECT_EQ(machine_.pointer().x, 0.0);
    EXPECT_EQ(machine_.pointer().y, 0.0);
    EXPECT_EQ(machine_.pointer().buttons, 4) << "the middle still held";
    const pc::PointerActivity& counted = machine_.pointer_activity();
    EXPECT_EQ(counted.buttons[1].presses, 1u) << "right";
    EXPECT_EQ(counted.buttons[0].presses, 1u) << "left, by the move's state";
    EXPECT_EQ(counted.buttons[0].releases, 1u);
    EXPECT_EQ(counted.wheel_notches, -2);
    EXPECT_FALSE(machine_.end_requested());

    // The modifier keys as of each key event, none while the window has no focus, and SDL's own
    // state when the focus comes back.
    event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_RGUI;
    event.key.keysym.mod = KMOD_LSHIFT | KMOD_RGUI;
    SDL_PushEvent(&event);
    frontend_->take_events(machine_);
    EXPECT_EQ(machine_.modifier_keys(), pc::modifier_key::left_shift | pc::modifier_key::right_super);
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_RGUI));
    event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
    frontend_->take_events(machine_);
    EXPECT_EQ(machine_.modifier_keys(), pc::modifier_key::none);
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&event);
    frontend_->take_events(machine_);
    EXPECT_EQ(machine_.modifier_keys(), pc::modifier_key::left_shift | pc::modifier_key::right_super);
    SDL_SetModState(KMOD_NONE);

    event = {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    frontend_->take_events(machine_);
    EXPECT_TRUE(machine_.end_requested()) << "closing the window ends the run";
}

TEST_F(WindowFrontendTest, FinishLeavesTheTextScreenOnStandardOutput) {
    machine_.text().write("Bye \x01");
    ::testing::internal::CaptureStdout();
    frontend_->finish(machine_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Bye \u263A"), std::string::npos) << out;
    EXPECT_EQ(frontend_->capture(machine_).width, 0) << "the window is closed";
    frontend_->take_events(machine_);  // harmless once closed
    frontend_->present(machine_);
}

// The window's clipboard is the display's CLIPBOARD selection, both ways, as any X client (xclip
// here) sees it: the window answers for the text it was offered while it takes its events.
TEST_F(WindowFrontendTest, TheClipboardIsTheDisplaysBothWays) {
    if (!test_support::on_search_path("xclip")) {
        if (test_support::running_in_ci()) FAIL() << "xclip is not installed (Debian package xclip)";
        GTEST_SKIP() << "xclip is not installed (Debian package xclip)";
    }
    EXPECT_EQ(machine_.read_clipboard(), std::nullopt) << "nobody owns the clipboard yet";

    const std::string offered = "caf\xc3\xa9 \xe2\x98\x85\nnext line";
    machine_.offer_clipboard(offered);
    test_support::ChildProcess reader({"xclip", "-selection", "clipboard", "-o"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<int> status;
    while (!(status = reader.wait_for_exit(std::chrono::milliseconds(10))) && std::chrono::steady_clock::now() < deadline) {
        frontend_->take_events(machine_);
    }
    EXPECT_EQ(status, 0) << reader.log();
    // Its output is read by a thread of its own, which may not have taken the last of it yet.
    reader.wait_for_output_end(std::chrono::seconds(5));
    EXPECT_EQ(reader.standard_output(), offered);

    const std::string copied = "copied on the desktop \xe2\x82\xac";
    test_support::ChildProcess owner({"xclip", "-quiet", "-selection", "clipboard", "-i"});
    ASSERT_TRUE(owner.write_input(copied));
    owner.close_input();
    std::optional<std::string> read;
    while ((read = machine_.read_clipboard()) != copied && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read, copied) << owner.log();
}

// Sets an environment variable for a scope (SDL reads its driver choices from there).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// The samples SDL's "disk" sound driver has played into its file (signed 16-bit, mono, as the
// frontend asks for; silence is 0).
std::vector<int16_t> played_samples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

size_t sounding(const std::vector<int16_t>& samples) {
    return static_cast<size_t>(
        std::count_if(samples.begin(), samples.end(), [](int16_t sample) { return sample != 0; }));
}

// Waits until the driver has played at least `samples` samples, as real sound hardware would.
bool wait_until_played(const std::filesystem::path& file, size_t samples) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::filesystem::file_size(file, error) < samples * sizeof(int16_t) || error) {
        if (std::chrono::steady_clock::now() > until) return false;
        SDL_Delay(20);
    }
    return true;
}

bool sdl_has_audio_driver(const std::string& name) {
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        if (name == SDL_GetAudioDriver(i)) return true;
    }
    return false;
}

TEST_F(WindowFrontendTest, BellsSoundTheToneAndThoseFasterThanItJoinTheOneWaiting) {
    if (!sdl_has_audio_driver("disk")) {
        if (test_support::running_in_ci()) FAIL() << "this SDL has no disk sound driver";
        GTEST_SKIP() << "this SDL has no disk sound driver";
    }
    // The tone is every sample of a quarter second at 44.1 kHz, none of them silent.
    constexpr size_t tone = 44100 / 4;
    const std::string process = std::to_string(::getpid());
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("tavrel_beep_" + process + ".raw");
    {
        // The driver plays into the file, at the pace of a sound card two to three times as fast
        // (10 ms a block of 1024 samples): still far slower than bells rung at once. Set before
        // the window opens, so that it holds wherever the frontend opens its sound device.
        const ScopedVariable driver{"SDL_AUDIODRIVER", "disk"};
        const ScopedVariable output{"SDL_DISKAUDIOFILE", file.string()};
        const ScopedVariable pace{"SDL_DISKAUDIODELAY", "10"};
        reopen_window();

        // Three bells at once: the first sounds, the second waits for it, the third joins the
        // second. Then, with all of that played, one more sounds again.
        machine_.beep();
        machine_.beep();
        machine_.beep();
        ASSERT_TRUE(wait_until_played(file, 4 * tone));
        EXPECT_EQ(sounding(played_samples(file)), 2 * tone) << "two tones from three bells at once";
        machine_.beep();
        ASSERT_TRUE(wait_until_played(file, 7 * tone));
        machine_.attach_frontend(nullptr);
        frontend_.reset();  // closes the device, which flushes the file
    }
    const std::vector<int16_t> samples = played_samples(file);
    std::filesystem::remove(file);
    EXPECT_EQ(sounding(samples), 3 * tone) << "and one from the bell after them";
    EXPECT_EQ(machine_.beeps(), 4u);
}

TEST_F(WindowFrontendTest, BellsWithoutASoundDeviceLeaveTheWindowWorking) {
    const ScopedVariable driver{"SDL_AUDIODRIVER", "no-such-driver"};
    reopen_window();
    machine_.vga().set_mode(VideoMode::mode13);
    machine_.vga().plot(0, 0, 4);

    EXPECT_NO_THROW({
        machine_.beep();
        machine_.beep();
    });
    EXPECT_EQ(machine_.beeps(), 2u);
    frontend_->present(machine_);
    EXPECT_EQ(picture_pixel(frontend_->capture(machine_), 0.0, 0.0), 0xFFAA0000u)
        << "the picture, default colour 4 (red)";
    frontend_->take_events(machine_);
    EXPECT_FALSE(machine_.end_requested());
}

// Full screen: the window takes the display's size and the picture fills its height, 4:3, with
// black bars beside it; turned off, the window is a window again.
TEST(WindowFrontendFullScreen, CoversTheDisplayWithThePictureScaledItsAspectKept) {
    std::string why;
    const auto display = test_support::XvfbDisplay::start(why, 1280, 800);
    if (!display) {
        if (test_support::running_in_ci()) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ::setenv("DISPLAY", display->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    pc::Machine machine;
    pc::WindowOptions options;
    options.fullscreen = true;
    WindowFrontend frontend(options);
    machine.attach_frontend(&frontend);
    machine.vga().set_mode(VideoMode::mode13);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) machine.vga().plot(x, y, 15);
    }
    for (int tries = 0; tries < 50 && !frontend.fullscreen(); ++tries) {
        frontend.take_events(machine);
        SDL_Delay(10);
    }
    EXPECT_TRUE(frontend.fullscreen());
    frontend.present(machine);
    const pc::picture::Image image = frontend.capture(machine);
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 800);
    // 1066x800 from x 107: white inside, black bars outside.
    EXPECT_EQ(image.at(640, 0), 0xFFFFFFFFu);
    EXPECT_EQ(image.at(640, 799), 0xFFFFFFFFu);
    EXPECT_EQ(image.at(108, 400), 0xFFFFFFFFu);
    EXPECT_EQ(image.at(1171, 400), 0xFFFFFFFFu);
    EXPECT_EQ(image.at(105, 400) & 0xFFFFFFu, 0u);
    EXPECT_EQ(image.at(1175, 400) & 0xFFFFFFu, 0u);

    frontend.set_fullscreen(false);
    frontend.take_events(machine);
    EXPECT_FALSE(frontend.fullscreen());
    machine.attach_frontend(nullptr);
}

TEST(WindowFrontendWithoutDisplay, FailsWithAClearMessage) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(WindowFrontend::available());
    try {
        WindowFrontend frontend;
        FAIL() << "opened a window without a display";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("no display"), std::string::npos) << error.what();
    }
}

}  // namespace

#endif  // TAVREL_HAVE_WINDOW
