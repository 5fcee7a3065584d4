// The fault model of one direction: decided per byte from a seeded generator.
#include "tools/faultline/faults.h"

#include <algorithm>
#include <cstdio>

namespace faultline {

FaultyStream::FaultyStream(const FaultPlan& plan, uint64_t seed, bool faulty)
    : plan_(plan), faulty_(faulty), random_(seed) {}

bool FaultyStream::chance(double rate) {
    // Always draw, so the faults of a seed do not shift when a rate is zero.
    double u = unit_(random_);
    return rate > 0 && u < rate;
}

void FaultyStream::feed(uint8_t byte, int64_t nowMs) {
    if (counts_.cut) return;
    // The index is zero-based and counts arrivals, so bytes dropped later still advance it.
    const long index = counts_.bytesIn++;
    if (!faulty_) {
        queue_.emplace_back(std::max(nowMs, floorMs_), byte);
        return;
    }
    // With cutAfter 3, indices 0 to 2 pass and the fourth byte triggers the cut and is lost; bytes
    // already queued stay there.
    if (plan_.cutAfter >= 0 && index >= plan_.cutAfter) {
        counts_.cut = true;
        return;
    }
    // Equality makes the stall happen once, and the byte at this index is itself held.
    if (plan_.stallAfter >= 0 && index == plan_.stallAfter) {
        floorMs_ = std::max(floorMs_, nowMs) + plan_.stallMs;
        ++counts_.stalls;
    }
    bool flip = chance(plan_.flipRate);
    bool drop = chance(plan_.dropRate);
    bool duplicate = chance(plan_.duplicateRate);
    bool delay = chance(plan_.delayRate);
    const int bit = static_cast<int>(random_() % 8);
    // Clearing the flags after the draws keeps the generator in step whatever skipBytes is.
    if (index < plan_.skipBytes) flip = drop = duplicate = delay = false;
    // Tested after the skip, so this loss also strikes, and counts passages, within the first
    // skipBytes bytes.
    if (plan_.lostByte >= 0 && byte == plan_.lostByte && ++seenLostByte_ == plan_.lostOccurrence) drop = true;
    // Delays add up: two at time 1000 with delayMs 200 move the floor to 1200, then 1400, even if
    // the byte itself is dropped.
    if (delay) {
        floorMs_ = std::max(floorMs_, nowMs) + plan_.delayMs;
        ++counts_.delayed;
    }
    if (drop) {
        ++counts_.dropped;
        return;
    }
    if (flip) {
        byte = static_cast<uint8_t>(byte ^ (1u << bit));
        ++counts_.flipped;
    }
    const int64_t at = std::max(nowMs, floorMs_);
    queue_.emplace_back(at, byte);
    if (duplicate) {
        queue_.emplace_back(at, byte);
        ++counts_.duplicated;
    }
}

void FaultyStream::takeDue(int64_t nowMs, std::string& out) {
    // Stopping at the first byte not yet due preserves arrival order.
    while (!queue_.empty() && queue_.front().first <= nowMs) {
        out += static_cast<char>(queue_.front().second);
        queue_.pop_front();
    }
}

int64_t FaultyStream::nextDueMs() const { return queue_.empty() ? -1 : queue_.front().first; }

bool actsOn(const FaultPlan& plan, bool up) {
    // For down with up false, the inner comparison is false, which equals up, so the plan acts.
    return plan.direction == Direction::both || (plan.direction == Direction::up) == up;
}

std::string describe(const char* name, const FaultCounts& c) {
    char text[200];
    std::snprintf(text, sizeof text, "%s %ld bytes, %ld flipped, %ld dropped, %ld duplicated, %ld delayed, %d stalled%s",
                  name, c.bytesIn, c.flipped, c.dropped, c.duplicated, c.delayed, c.stalls, c.cut ? ", cut" : "");
    return text;
}

}  // namespace faultline
