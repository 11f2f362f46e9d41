#pragma once
// How a fuzz input becomes what the server sends: a list of deliveries, each what one read call of
// the scripted driver brings. So the fuzzer chooses the bytes and also where the reads split them.
// The input is a run of records:
//
//   0             a read that brings nothing
//   n (1 to 254)  the next n bytes are one delivery (fewer when the input ends first)
//   255 hi lo     the next hi x 256 + lo bytes are one delivery; the driver hands a delivery longer
//                 than a read's 4096 bytes out over several reads
//   255 0 0       the server closes the connection here; what follows is the next connection's
//                 (a viewer that connects again)
//
// The seed tool writes captured sessions in the same records, one delivery a received segment.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_driver.h"

namespace fuzz {

struct delivery {
    std::string bytes;
    bool closes = false;  // the end of a connection, not bytes
};

std::vector<delivery> decode_deliveries(std::span<const uint8_t> input);
std::string encode_deliveries(const std::vector<std::string>& deliveries);
// The record that closes a connection.
inline constexpr std::string_view close_record{"\xFF\x00\x00", 3};

// Queues the deliveries on the driver, each close as the end of a connection.
void deliver_all(test_support::ScriptedDriver& driver, const std::vector<delivery>& deliveries);

}  // namespace fuzz
