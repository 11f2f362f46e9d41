#pragma once
// The ten 16-bit registers handed to a software interrupt and filled from what it returns.

#include <cstdint>
#include <ostream>

struct register_block {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t bp = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t flags = 0;
    uint16_t ds = 0;
    uint16_t es = 0;

    bool operator==(const register_block&) const = default;
};

// DS or ES of 0xFFFF (-1) in an input block stand for the program's own data segment.
inline constexpr uint16_t own_data_segment = 0xFFFF;

inline std::ostream& operator<<(std::ostream& out, const register_block& r) {
    const auto flags = out.flags();
    out << std::hex << "{ax=" << r.ax << " bx=" << r.bx << " cx=" << r.cx << " dx=" << r.dx
        << " bp=" << r.bp << " si=" << r.si << " di=" << r.di << " flags=" << r.flags
        << " ds=" << r.ds << " es=" << r.es << "}";
    out.flags(flags);
    return out;
}
