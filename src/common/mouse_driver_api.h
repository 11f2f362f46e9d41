#pragma once
// The mouse driver's programming interface at interrupt 33h, as the program calls it and the
// machine's driver answers it: written once, as a driver's interface header is.
//
//   0    reset: AX = FFFFh when a driver is there, BX the number of buttons
//   2    hide the pointer
//   3    BL the buttons (bit 0 left, 1 right, 2 middle), BH the wheel's notches since the last
//        call (signed, towards the user positive), CX and DX the position
//   5,6  for the button in BX (0 left, 1 right, 2 middle): the presses (5) or releases (6) since
//        the last such call in BX, where the last of them happened in CX and DX, the buttons in AX
//   7,8  the horizontal and vertical range: the smaller of CX and DX the minimum
//   11h  the wheel check of later drivers: AX = 574Dh ("WM") and CX bit 0 set when there is a wheel

#include <cstdint>

namespace mouse_api {

inline constexpr uint8_t interrupt_number = 0x33;

inline constexpr uint16_t fn_reset = 0x00;
inline constexpr uint16_t fn_hide = 0x02;
inline constexpr uint16_t fn_read = 0x03;
inline constexpr uint16_t fn_presses = 0x05;
inline constexpr uint16_t fn_releases = 0x06;
inline constexpr uint16_t fn_horizontal_range = 0x07;
inline constexpr uint16_t fn_vertical_range = 0x08;
inline constexpr uint16_t fn_wheel_check = 0x11;

inline constexpr uint16_t reset_present = 0xFFFF;        // function 0's AX
inline constexpr uint16_t wheel_api_present = 0x574D;    // function 11h's AX
inline constexpr uint16_t wheel_present = 1;             // ... and its CX bit 0

}  // namespace mouse_api
