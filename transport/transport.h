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

    // Writes `count` bytes in as few system calls as the line allows. The number of bytes that
    // went out: `count` on success, fewer when a write failed (nothing after it is written).
    virtual int WriteBlock(const std::uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            if (WriteByte(bytes[i]) != 1) return i;
        }
        return count;
    }

    // Waits like ReadByte for the first byte, then takes whatever else is already waiting, up
    // to `capacity` bytes. The number stored (1..capacity), 0 after the read time-out, -1 when
    // the read failed.
    virtual int ReadAvailable(std::uint8_t* destination, int capacity) {
        if (capacity < 1) return -1;
        return ReadByte(destination);
    }

    // As ReadAvailable, but waits for the first byte no longer than `waitMs` either, when that
    // is shorter than the read time-out.
    virtual int ReadAvailableWithin(std::uint8_t* destination, int capacity,
                                    std::uint32_t /*waitMs*/) {
        return ReadAvailable(destination, capacity);
    }

    // Adds a line of the engine's own to the line trace, if one is kept.
    virtual void TraceNote(const char* /*text*/) {}

    // What ended the operation on the line, after how many good answers: "silent" (no byte
    // within the time-out), "hangup" (the line closed or failed), "checksum" (answers damaged
    // on the line), "mismatch" (answers to another request or of another kind), "incomplete"
    // (an answer that did not end within its deadline). For the trace and the host.
    virtual void ReportFailure(const char* /*kind*/, std::uint64_t /*goodAnswers*/) {}
};
