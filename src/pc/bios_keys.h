#pragma once
// The BIOS key codes of common/bios_keys.h, for the frontends that make them.

#include "common/bios_keys.h"
#include "pc/keyboard.h"

namespace pc {
using bios::alt_code_of_key;
using bios::alt_digit_row;
using bios::alt_digit_row_first_scan;
using bios::alt_letter_scan_codes;
using bios::codes_of;
using bios::named_key_codes;
using bios::named_key_count;
using bios::NamedKey;
using bios::NamedKeyCodes;
}  // namespace pc
