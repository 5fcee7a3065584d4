// The scripted far end of tests: deliveries on the virtual clock, reactions, a record.
#include "tests/support/scripted_line.h"

#include <algorithm>

#include "common/pc/pc.h"

namespace line {

// COM ports count from 1 and the machine's line slots from 0. The token points back at this object
// so that scheduled events can tell whether it still stands.
ScriptedLine::ScriptedLine(dos::VirtualClock& clock, int port)
    : clock_(clock), portIndex_(port - 1), token_(std::make_shared<ScriptedLine*>(this)) {
    pc::attachLine(portIndex_, this);
}

ScriptedLine::~ScriptedLine() {
    *token_ = nullptr;
    // Another line may have been plugged into the port since; that one is left in place.
    if (pc::attachedLine(portIndex_) == this) pc::attachLine(portIndex_, nullptr);
}

void ScriptedLine::schedule(int64_t atMs, std::function<void()> fn) {
    // The event holds the token weakly, and fn usually captures a bare this. fn runs only if the
    // token still exists and has not been nulled by goSilent or the destructor.
    std::weak_ptr<ScriptedLine*> token = token_;
    clock_.at(atMs, [token, fn = std::move(fn)] {
        auto alive = token.lock();
        if (alive && *alive) fn();
    });
}

void ScriptedLine::deliver(const std::string& bytes) {
    // Before start and after stop there is no receiver, and bytes due then are lost.
    if (receiver_ && !bytes.empty()) {
        receiver_->received(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

void ScriptedLine::send(std::string_view bytes, int64_t delayMs) {
    // Inside a reaction the program is in the middle of a port write: answer later.
    if (delayMs <= 0 && writing_ == 0) {
        deliver(std::string(bytes));
        return;
    }
    // A delay of zero or less inside a reaction becomes an event due now, which waits for the
    // clock to run its events.
    sendAt(clock_.nowMs() + std::max<int64_t>(delayMs, 0), bytes);
}

void ScriptedLine::sendAt(int64_t atMs, std::string_view bytes) {
    schedule(atMs, [this, b = std::string(bytes)] { deliver(b); });
}

int ScriptedLine::onSent(std::string_view pattern, Action action, int times) {
    std::string p(pattern);
    // Only the end of the bytes is compared. As each firing starts a new count, "AA" fires once
    // for "AAA", not twice.
    return onSent(
        [p](std::string_view s) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; },
        std::move(action), times);
}

int ScriptedLine::onSent(Predicate predicate, Action action, int times) {
    int id = nextRuleId_++;
    // Counting starts at the present end of sent_, so bytes sent before the rule was made cannot
    // fire it.
    rules_.push_back(Rule{id, std::move(predicate), std::move(action), times, sent_.size()});
    return id;
}

int ScriptedLine::reply(std::string_view pattern, std::string_view bytes, int64_t delayMs, int times) {
    std::string b(bytes);
    return onSent(pattern, [b, delayMs](ScriptedLine& l) { l.send(b, delayMs); }, times);
}

void ScriptedLine::removeRule(int id) {
    for (Rule& r : rules_) {
        // The rule is only marked, because a reaction may call this while write is walking the
        // list; write erases it when its walk is done.
        if (r.id == id) r.timesLeft = 0;
    }
}

void ScriptedLine::setCarrier(bool on, int64_t delayMs) {
    if (delayMs > 0) {
        schedule(clock_.nowMs() + delayMs, [this, on] { setCarrier(on, 0); });
        return;
    }
    // The state changes before the receiver is told, so that a receiver asking carrier() in
    // response sees the new value.
    carrier_ = on;
    if (receiver_) receiver_->statusChanged();
}

void ScriptedLine::goSilent() {
    *token_ = nullptr;
    token_ = std::make_shared<ScriptedLine*>(this);
    rules_.clear();
}

std::string ScriptedLine::takeSent() {
    std::string taken = sent_;
    clearSent();
    return taken;
}

void ScriptedLine::clearSent() {
    sent_.clear();
    sentAt_.clear();
    // Each start must return to 0 with the emptied record, or substr in write would throw for a
    // position past its end.
    for (Rule& r : rules_) r.since = 0;
}

void ScriptedLine::write(uint8_t byte) {
    sent_.push_back(static_cast<char>(byte));
    sentAt_.push_back(clock_.nowMs());
    ++writing_;
    // Rules may be added or retired by the actions they run: walk by index, act on copies.
    size_t count = rules_.size();
    // Rules added by an action wait for the next byte, as the count was taken before. The second
    // test ends the walk if an action empties the list.
    for (size_t i = 0; i < count && i < rules_.size(); ++i) {
        if (rules_[i].timesLeft == 0) continue;
        std::string_view since = std::string_view(sent_).substr(rules_[i].since);
        if (!rules_[i].predicate(since)) continue;
        // The start and the count are updated before the action runs, so a clearSent inside it is
        // not overwritten. The action is copied because adding a rule may move the vector's
        // contents.
        rules_[i].since = sent_.size();
        if (rules_[i].timesLeft > 0) --rules_[i].timesLeft;
        Action action = rules_[i].action;
        action(*this);
    }
    std::erase_if(rules_, [](const Rule& r) { return r.timesLeft == 0; });
    --writing_;
}

void ScriptedLine::setDtr(bool on) {
    // Only a change from raised to dropped counts; dropping DTR when it is already down, as it is
    // at first, does not.
    if (dtr_ && !on) ++dtrDrops_;
    dtr_ = on;
}

}  // namespace line
