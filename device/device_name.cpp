/*
 * Turns a wide device name into terminated narrow text that fits a fixed buffer.
 */
#include "device/device_name.h"

#include <string>

#include "device/narrow_text.h"

void CopyNarrowName(const OLECHAR* wide, char* narrow, std::size_t size) {
    // Without this, size - 1 would wrap around.
    if (size == 0) return;
    const std::string text = NarrowFromWide(wide);
    const std::size_t length = NarrowCutLength(text, size - 1);
    text.copy(narrow, length);
    narrow[length] = '\0';
}
