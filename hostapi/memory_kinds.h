// The kinds of the host's memory images (IKorvanToolHost::GetMemoryImage).
#pragma once

#include <cstdint>

enum MemoryKind : std::uint32_t {
    kProgramMemory = 0x1,
    kEepromMemory = 0x8,
    kConfigMemory = 0x20,
    kIdMemory = 0x40,
    kTestMemory = 0x100,
};
