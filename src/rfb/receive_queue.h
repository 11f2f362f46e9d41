#pragma once
// A queue of received bytes taken from the front: the session's receive buffer. Bytes are taken
// one row or header at a time, so removal only moves a start mark and the storage is compacted now
// and then, never copied per removal.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace rfb {

class receive_queue {
public:
    // The reads made whether or not bytes are missing (the main loop's, and the first of every
    // rectangle) are left out while this much is buffered. A server that sends faster than we
    // handle its messages is then held back by the connection instead of filling our memory, and a
    // burst of small rectangles never leaves more than a few milliseconds of work buffered.
    static constexpr size_t read_ahead_limit = 16 * 1024;

    size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return size() == 0; }
    bool may_read_ahead() const { return size() < read_ahead_limit; }
    // The byte at `offset`, counting from 0.
    uint8_t at(size_t offset) const {
        assert(offset < size());
        return static_cast<uint8_t>(bytes_[start_ + offset]);
    }
    std::string_view view() const { return std::string_view(bytes_).substr(start_); }
    void append(std::string_view more) {
        if (more.empty()) return;
        compact();
        bytes_.append(more);
    }
    // Removes the first `count` bytes; fewer held means the queue becomes empty.
    void remove_front(size_t count) {
        start_ += count < size() ? count : size();
        if (start_ == bytes_.size()) {
            bytes_.clear();
            start_ = 0;
        }
    }
    void clear() {
        bytes_.clear();
        start_ = 0;
    }
    // Capacity held, for measuring memory.
    size_t capacity() const { return bytes_.capacity(); }

private:
    // Moves the live bytes to the front once the consumed part is as large as they are, so the
    // cost is spread over at least as many removed bytes.
    void compact() {
        if (start_ > 0 && start_ >= size()) {
            bytes_.erase(0, start_);
            start_ = 0;
        }
    }

    byte_string bytes_;
    size_t start_ = 0;
};

}  // namespace rfb
