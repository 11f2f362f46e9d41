#pragma once
// Pictures of the screen saved as PNG files (libpng): 8 bits a component, red, green and blue, no
// alpha, as any image viewer or test reads them back.

#include <string>

#include "pc/picture/render.h"

namespace pc::picture {

// Writes `image` to the file at `path`, replacing what was there. False, with the reason in
// `error` (the system's for the file: "Permission denied", "No such file or directory"; libpng's
// for the encoding), when it cannot; a file left half written is removed.
bool write_png(const std::string& path, const Image& image, std::string& error);

}  // namespace pc::picture
