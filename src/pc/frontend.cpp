/*
 * Prints messages for the user on standard error by default.
 */
#include "pc/frontend.h"

#include <cstdio>
#include <string>

namespace pc {

void Frontend::tell_user(std::string_view line) {
    // The precision is needed: a string_view may lack a terminating null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

}  // namespace pc
