// The window itself, on a private Xvfb: the picture read back from the renderer, events in, the
// run's end, and the clear failure without a display.

#ifdef TAVREL_HAVE_WINDOW

#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "pc/frontends/window/scaler.h"
#include "pc/frontends/window/window_frontend.h"
#include "pc/machine.h"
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

    // The picture's pixel at a fraction of its width and height.
    static uint32_t picture_pixel(const pc::window::Image& image, double fx, double fy) {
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
    pc::window::Image image = frontend_->capture(machine_);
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
    const pc::window::Image image = frontend_->capture(machine_);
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

    frontend_->take_events(machine_);
    EXPECT_EQ(machine_.keyboard().pop(), KeyCode::extended(113));
    EXPECT_EQ(machine_.keyboard().pop(), KeyCode::of_character(129));
    EXPECT_EQ(machine_.pointer().x, 0.0);
    EXPECT_EQ(machine_.pointer().y, 1.0);
    EXPECT_EQ(machine_.pointer().buttons, 1 | 4) << "left and middle held";
    EXPECT_FALSE(machine_.end_requested());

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

TEST_F(WindowFrontendTest, BeepsWithOrWithoutASoundDevice) {
    // The first beep opens the sound device; SDL's dummy driver accepts the tone, an unknown one
    // fails, and neither may disturb the run.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    frontend_->beep();
    frontend_->beep();
    frontend_->beep();
    WindowFrontend second_window;
    frontend_.reset();
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    second_window.beep();
    second_window.beep();
    ::unsetenv("SDL_AUDIODRIVER");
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
