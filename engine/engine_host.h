// The only way the engine reaches the plug-in: messages, memory images, changed flags, the erase
// question and the running flag. The plug-in implements it; tests use a recording one.
#pragma once

#include <cstdint>

#include "hostapi/memory_kinds.h"

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // Wrapped at 55 characters by the plug-in; texts of up to 999 characters.
    virtual void OutputMessage(const char* text) = 0;
    // A newline, then the text, unwrapped; texts of up to 498 characters.
    virtual void OutputLine(const char* text) = 0;

    // Image access by memory kind; a kind without an image is ignored by writes. A read answers
    // false when it did not fill `buffer` (no image of that kind, or the image refused).
    virtual bool ReadImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                           std::uint8_t* buffer) = 0;
    virtual void WriteImage(std::uint32_t kind, std::uint32_t address, std::uint32_t count,
                            const std::uint8_t* buffer) = 0;

    // area: 0 program memory, 1 ID locations, 2 EEPROM data, 3 configuration memory.
    virtual void MarkChanged(int area) = 0;

    // Asks the erase warning (Yes/No, warning icon, No the default). True only for an explicit Yes.
    virtual bool AskYesNo(const char* text, const char* caption) = 0;

    // The process-wide operation-running flag.
    virtual void SetOperationRunning(int value) = 0;
};
