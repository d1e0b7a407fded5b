/*
 * Turns ready times into line times: each direction remembers when its last byte ends, and answers
 * may then wait for a shared batch deadline.
 */
#include "sim/line_pacer.h"

#include <algorithm>

namespace sim {

LinePacer::LinePacer(LineTiming timing) : latency_(timing.adapterLatency) {
    // At 57600 baud a byte takes 173611 ns; without a rate byteTime_ stays zero and pacing is off.
    if (timing.baud > 0) {
        // Start bit, eight data bits, stop bit.
        byteTime_ = std::chrono::nanoseconds(10'000'000'000LL / timing.baud);
    }
}

LinePacer::Time LinePacer::Arrival(Time seen) {
    if (byteTime_.count() == 0) return seen;
    receiveFree_ = std::max(receiveFree_, seen) + byteTime_;
    return receiveFree_;
}

LinePacer::Time LinePacer::Release(Time ready) {
    Time done = ready;
    if (byteTime_.count() != 0) {
        sendFree_ = std::max(sendFree_, ready) + byteTime_;
        done = sendFree_;
    }
    if (latency_.count() == 0) return done;
    if (!batchOpen_ || done > batchDeadline_) {
        batchOpen_ = true;
        batchDeadline_ = done + latency_;
        batchBytes_ = 0;
    }
    // The 62nd byte closes the batch and leaves at once.
    if (++batchBytes_ >= kAdapterPacketBytes) {
        batchOpen_ = false;
        return done;
    }
    return batchDeadline_;
}

}  // namespace sim
