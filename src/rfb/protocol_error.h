#pragma once
// A server that breaks the protocol: data no message or encoding allows, after which nothing it
// sends can be framed. The protocol code throws it with the reason the user reads; the program
// above catches it once and ends the session with that reason.

#include <stdexcept>
#include <string>

namespace rfb {

class protocol_error : public std::runtime_error {
public:
    explicit protocol_error(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace rfb
