#pragma once
// Bytes that must not outlive their use (a password, a key): wiped from memory when they are
// dropped or replaced, never copied, and never printed.

#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class secret_bytes {
public:
    secret_bytes() = default;
    explicit secret_bytes(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
    ~secret_bytes() { wipe(); }
    secret_bytes(const secret_bytes&) = delete;
    secret_bytes& operator=(const secret_bytes&) = delete;
    secret_bytes(secret_bytes&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
    secret_bytes& operator=(secret_bytes&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::exchange(other.bytes_, {});
        }
        return *this;
    }

    // Grows within the room reserved at the start, so no copy of earlier bytes is left behind in
    // freed memory.
    void push_back(uint8_t byte) {
        if (bytes_.capacity() == 0) bytes_.reserve(reserved_room);
        if (bytes_.size() == bytes_.capacity()) return;
        bytes_.push_back(byte);
    }
    void pop_back() {
        if (bytes_.empty()) return;
        bytes_.back() = 0;
        bytes_.pop_back();
    }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    void wipe() {
        if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

    // The most push_back keeps: a typed password of 255 characters in UTF-8.
    static constexpr size_t reserved_room = 1024;

private:
    std::vector<uint8_t> bytes_;
};
