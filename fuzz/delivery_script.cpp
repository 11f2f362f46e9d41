/*
 * Converts between the fuzzer's flat bytes and lists of deliveries, and feeds such lists to the
 * scripted driver. Decoding takes whatever bytes come: a last record that claims too much is
 * trimmed, and a cut-off long header ends the list. Encoding gives records that decode to the same
 * bytes, though a very long delivery comes back as several.
 */
#include "delivery_script.h"

#include <algorithm>

namespace fuzz {
namespace {

constexpr uint8_t long_record = 255;
constexpr size_t longest_short_record = 254;

}  // namespace

std::vector<delivery> decode_deliveries(std::span<const uint8_t> input) {
    std::vector<delivery> deliveries;
    size_t at = 0;
    while (at < input.size()) {
        size_t length = input[at++];
        if (length == long_record) {
            // A long record without both of its length bytes is dropped, and the list ends there.
            if (input.size() - at < 2) break;
            length = size_t{input[at]} << 8 | input[at + 1];
            at += 2;
            if (length == 0) {
                deliveries.push_back({{}, true});
                continue;
            }
        }
        // The trim also keeps `at` within the input, so the subtractions in this loop cannot wrap
        // below zero.
        length = std::min(length, input.size() - at);
        deliveries.push_back({std::string(reinterpret_cast<const char*>(input.data() + at), length), false});
        at += length;
    }
    return deliveries;
}

void deliver_all(test_support::ScriptedDriver& driver, const std::vector<delivery>& deliveries) {
    for (const delivery& d : deliveries) {
        if (d.closes) {
            driver.deliver_close();
        } else {
            driver.deliver(d.bytes);
        }
    }
}

std::string encode_deliveries(const std::vector<std::string>& deliveries) {
    std::string records;
    for (const std::string& delivery : deliveries) {
        if (delivery.empty()) {
            records += '\0';
            continue;
        }
        // A delivery too long for one record becomes several: a split the client must take as
        // well as any other.
        size_t length = 0;
        // 70000 bytes become a record of 65535 (255 255 255) and one of 4465 (255 17 113). No
        // piece is empty, so a close record never comes out of here.
        for (size_t at = 0; at < delivery.size(); at += length) {
            length = std::min<size_t>(delivery.size() - at, 0xFFFF);
            if (length <= longest_short_record) {
                records += static_cast<char>(length);
            } else {
                records += static_cast<char>(long_record);
                records += static_cast<char>(length >> 8);
                records += static_cast<char>(length & 0xFF);
            }
            records.append(delivery, at, length);
        }
    }
    return records;
}

}  // namespace fuzz
