// SHA-256 of the bytes a run programs or reads, so that a log can tell images apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace knqp {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, std::size_t size);
    // The digest in lowercase hexadecimal, as sha256sum prints it; ends the hashing.
    std::string HexDigest();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;  // in bytes
};

std::string Sha256Hex(const std::string& bytes);

}  // namespace knqp
