/*
 * Breaks a message into lines in one forward scan that only swaps blanks for newlines, so the text
 * keeps its length and needs no extra room.
 */
#include "plugin/text_wrap.h"

#include <cstring>

void WrapText(char* text) {
    const std::size_t length = std::strlen(text);
    if (length <= static_cast<std::size_t>(kWrapColumn)) return;
    const std::size_t passes = length / kWrapColumn;
    std::size_t position = 0;
    for (std::size_t pass = 1; pass <= passes; ++pass) {
        bool broken = false;
        for (; position < length; ++position) {
            if (text[position] == '\n' && (pass > 1 || position > 2)) return;
            // The position carries over between passes: if the first break falls at 112, the
            // second pass starts at 113 and breaks at the next blank, as 110 is already behind it.
            if (text[position] == ' ' && position >= pass * kWrapColumn) {
                text[position] = '\n';
                ++position;
                broken = true;
                break;
            }
        }
        if (!broken) return;
    }
}
