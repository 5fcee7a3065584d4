// A UART's attachment: the plugged line, its waiting bytes, their delivery thread.
#include "common/pc/port_attachment.h"

#include "common/dos/clock.h"

namespace pc {

// Holds the bytes a line delivers until the UART can take them. received() queues them and sees
// that deliver_ runs, at once for a line that is not asynchronous, otherwise on the delivery
// thread; that call comes back through takeNextByte(), one byte at a time. To remove a line, stop
// it first, then call stopDelivery(), then unplug().
void PortAttachment::plug(line::Line* l, std::unique_ptr<line::Line> own) {
    line_ = l;
    owned_ = std::move(own);
    foregroundDelivery_ = !l->asynchronous();
    if (foregroundDelivery_) return;
    delivery_ = std::thread([this] {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> q(queueMutex_);
                // Waits for new arrivals, not for a nonempty queue: bytes the UART cannot take yet
                // would otherwise keep this thread spinning.
                queueChanged_.wait(q, [&] { return stopping_ || arrivals_ != seen; });
                if (stopping_) return;
                seen = arrivals_;
            }
            deliver_();
        }
    });
}

void PortAttachment::stopDelivery() {
    {
        std::lock_guard<std::mutex> q(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    if (delivery_.joinable()) delivery_.join();
    // Cleared after the join, so that a thread started by a later plug() does not exit at once.
    std::lock_guard<std::mutex> q(queueMutex_);
    stopping_ = false;
}

std::unique_ptr<line::Line> PortAttachment::unplug() {
    {
        std::lock_guard<std::mutex> q(queueMutex_);
        queue_.clear();
        lineHeld_ = false;
    }
    line_ = nullptr;
    return std::move(owned_);
}

bool PortAttachment::takeNextByte(uint8_t& byte, bool& resume) {
    std::lock_guard<std::mutex> q(queueMutex_);
    if (queue_.empty()) return false;
    byte = queue_.front();
    queue_.pop_front();
    // Held at 4096 waiting bytes, released at 2047, so the line is not stopped and resumed around
    // every byte.
    if (lineHeld_ && queue_.size() < backlogLimit / 2) {
        lineHeld_ = false;
        resume = true;
    }
    return true;
}

bool PortAttachment::received(const uint8_t* data, size_t size) {
    bool more;
    {
        std::lock_guard<std::mutex> q(queueMutex_);
        queue_.insert(queue_.end(), data, data + size);
        ++arrivals_;
        more = queue_.size() < backlogLimit;
        if (!more) lineHeld_ = true;
    }
    // queueMutex_ is released by now: deliver_ leads to takeNextByte(), which locks it again.
    if (foregroundDelivery_) {
        deliver_();
    } else {
        queueChanged_.notify_one();
    }
    return more;
}

void PortAttachment::statusChanged() { dos::clock().notify(); }

}  // namespace pc
