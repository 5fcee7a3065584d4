// The faults of one direction of a line: bit flips, drops, duplicates, delays, a stall, a cut.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace faultline {

// Which way a fault acts: caller to node (up), node to caller (down), or both.
enum class Direction { up, down, both };

struct FaultPlan {
    // Chances per byte (0 to 1).
    double flipRate = 0;       // one random bit of the byte inverted
    double dropRate = 0;       // the byte never arrives
    double duplicateRate = 0;  // the byte arrives twice
    double delayRate = 0;      // the byte, and all after it, arrive delayMs later
    int delayMs = 200;
    uint64_t seed = 1;
    Direction direction = Direction::both;
    long stallAfter = -1;  // after this many bytes the direction holds everything for stallMs
    int stallMs = 0;
    long cutAfter = -1;    // after this many bytes the connection is dropped
    long skipBytes = 0;    // bytes at the start of a connection that pass untouched
    int lostByte = -1;     // this byte value is lost at its lostOccurrence-th passage (from 1)
    long lostOccurrence = 0;
    int faultyConnections = -1;  // only the first N connections are faulty; -1: all
};

struct FaultCounts {
    long bytesIn = 0;
    long flipped = 0;
    long dropped = 0;
    long duplicated = 0;
    long delayed = 0;
    int stalls = 0;
    bool cut = false;
};

// One direction of one connection. Bytes go in as they arrive and come out, in order, when
// their time has come. Deterministic for a seed and the same input.
class FaultyStream {
public:
    // faulty: whether the plan applies to this direction of this connection.
    FaultyStream(const FaultPlan& plan, uint64_t seed, bool faulty);
    // One byte arriving at nowMs.
    void feed(uint8_t byte, int64_t nowMs);
    // Appends to out the bytes due by nowMs.
    void takeDue(int64_t nowMs, std::string& out);
    // When the next held byte is due; -1 when none is held.
    int64_t nextDueMs() const;
    bool empty() const { return queue_.empty(); }
    // True once the connection is to be dropped (nothing more is delivered).
    bool cut() const { return counts_.cut; }
    const FaultCounts& counts() const { return counts_; }

private:
    bool chance(double rate);
    FaultPlan plan_;
    bool faulty_;
    std::mt19937_64 random_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    std::deque<std::pair<int64_t, uint8_t>> queue_;
    int64_t floorMs_ = 0;  // nothing leaves before this time (delays and stalls keep order)
    FaultCounts counts_;
    long seenLostByte_ = 0;
};

// Whether a plan's faults act on a direction (up: caller to node).
bool actsOn(const FaultPlan& plan, bool up);
// One line describing a direction's faults, for the relay's log.
std::string describe(const char* name, const FaultCounts& counts);

}  // namespace faultline
