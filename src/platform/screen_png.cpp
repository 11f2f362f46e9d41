// The screen saved as a PNG picture, drawn as the window draws it.

#include <cassert>
#include <optional>
#include <stdexcept>

#include "pc/picture/console_fonts.h"
#include "pc/picture/png_file.h"
#include "pc/picture/render.h"
#include "platform/machine_binding.h"
#include "platform/platform.h"

namespace platform {

namespace {

// Loaded at the first picture of a text screen, and kept: the graphics modes need no font, so a
// machine without the console fonts can still save those.
const pc::picture::ConsoleFonts* console_fonts(std::string& error) {
    static std::optional<pc::picture::ConsoleFonts> fonts;
    if (!fonts) {
        try {
            fonts = pc::picture::load_console_fonts();
        } catch (const std::runtime_error& failure) {
            error = failure.what();
            return nullptr;
        }
    }
    return &*fonts;
}

}  // namespace

bool write_screen_png(const std::string& path, std::string& error) {
    const pc::Machine* machine = bound_machine();
    assert(machine && "no machine bound to the platform services");
    static const pc::picture::ConsoleFonts no_fonts;
    const pc::picture::ConsoleFonts* fonts = &no_fonts;
    if (machine->vga().mode() == pc::VideoMode::text) {
        fonts = console_fonts(error);
        if (!fonts) return false;
    }
    pc::picture::Image image;
    // The cursor as it shows in the first half of its blink, so a picture does not depend on when
    // it was taken.
    pc::picture::render_screen(machine->text(), machine->vga(), *fonts, true, image);
    return pc::picture::write_png(path, image, error);
}

}  // namespace platform
