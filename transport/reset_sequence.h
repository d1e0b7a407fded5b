// A reset sequence: levels of the DTR and RTS lines and waits between them, driven before an
// operation so that a board enters its bootloader, e.g. "dtr=1,rts=1,100ms,rts=0,50ms,dtr=0".
// 1 is a line asserted (active), 0 released (inactive), as a serial driver speaks of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ResetStep {
    // -1: this step leaves the line as it is.
    int dtr = -1;
    int rts = -1;
    std::uint32_t waitMs = 0;  // a wait after the levels; a step is one or the other
};

// Steps separated by commas: dtr=0, dtr=1, rts=0, rts=1, or a wait such as 100ms (at most
// 10000ms). Levels given one after another, without a wait between them, are one step: they
// change together. False, with `error` set, for anything else or an empty sequence.
bool ParseResetSequence(const std::string& text, std::vector<ResetStep>* steps,
                        std::string* error);

// Drives the steps through `setLines(dtr, rts)` (each 0 or 1, both given every time) and
// `wait(ms)`, then leaves both lines released. Lines not yet named start released. False as
// soon as a call fails; `setLines` and `wait` say why.
bool RunResetSequence(const std::vector<ResetStep>& steps,
                      const std::function<bool(int dtr, int rts)>& setLines,
                      const std::function<bool(std::uint32_t ms)>& wait);

// The sequence named by KNBOOT_RESET, once per process: true at the first call when one is
// asked for (false with `error` set when its text is no sequence), false after that or when
// none is. knqp runs one operation a process; its first opening of the port comes first.
bool TakeRequestedReset(std::vector<ResetStep>* steps, std::string* error);
