// Byte transport between the engine and the target's bootloader.
#pragma once

#include <cstdint>

class Transport {
public:
    virtual ~Transport() = default;

    // A non-negative handle on success, -1 on failure; nothing stays open after a failure.
    virtual int Open(int portNumber) = 0;
    // Always 0; harmless when nothing is open.
    virtual int Close() = 0;
    // 1 when the low 8 bits of `value` were written, 0 on failure.
    virtual int WriteByte(int value) = 0;
    // 1 when a byte was stored, 0 after the read time-out, -1 when the read failed.
    virtual int ReadByte(std::uint8_t* destination) = 0;
};
