// Line breaking of the output tab's messages.
#pragma once

constexpr int kWrapColumn = 55;

// Breaks `text` in place: the first blank at or after 55, 110, 165... characters from the start
// becomes a newline, one per multiple of 55 that the length reaches. A newline met on the way
// ends the breaking, except within the first three characters before the first break.
void WrapText(char* text);
