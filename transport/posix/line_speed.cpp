/*
 * Turns a baud number into port settings in three steps: an exact table entry, then a custom rate
 * from the driver, then the nearest table entry if close enough.
 */
#include "transport/posix/line_speed.h"

#include <cstdlib>

#include "transport/posix/custom_speed.h"

namespace {

struct StandardRate {
    std::int32_t baud;
    speed_t speed;
};

constexpr StandardRate kStandardRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

const StandardRate* FindRate(std::int32_t baud) {
    for (const StandardRate& rate : kStandardRates) {
        if (rate.baud == baud) return &rate;
    }
    return nullptr;
}

// A UART still frames bytes correctly within about 3 % of the other side's rate.
const StandardRate* NearestRate(std::int32_t baud) {
    const StandardRate* nearest = nullptr;
    long best = 0;
    for (const StandardRate& rate : kStandardRates) {
        const long distance = std::labs(static_cast<long>(rate.baud) - baud);
        if (nearest == nullptr || distance < best) {
            nearest = &rate;
            best = distance;
        }
    }
    // For 56000 the nearest is 57600, off by 1600: 160000 <= 168000, accepted. For 250000 it is
    // 230400, off by 19600: 1960000 > 750000, refused. Zero or a negative rate never passes.
    return nearest != nullptr && best * 100 <= 3L * baud ? nearest : nullptr;
}

bool SetStandard(int fd, termios& settings, const StandardRate& rate) {
    // The first two calls only change the structure; tcsetattr is what reaches the port.
    return cfsetispeed(&settings, rate.speed) == 0 && cfsetospeed(&settings, rate.speed) == 0 &&
           tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

bool ApplyLineSettings(int fd, termios& settings, std::int32_t baud) {
    if (const StandardRate* rate = FindRate(baud)) return SetStandard(fd, settings, *rate);
    // The other settings must be on the port first, because SetCustomSpeed reads them back from it
    // and replaces only the speed.
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    if (SetCustomSpeed(fd, baud)) return true;
    const StandardRate* nearest = NearestRate(baud);
    return nearest != nullptr && SetStandard(fd, settings, *nearest);
}
