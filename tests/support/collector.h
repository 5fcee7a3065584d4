// A receiver for line tests: keeps what a line delivers and lets the test wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/line/line.h"

class Collector : public line::Receiver {
public:
    bool received(const uint8_t* data, size_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(reinterpret_cast<const char*>(data), size);
        changed_.notify_all();
        return true;
    }
    void statusChanged() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++changes_;
        changed_.notify_all();
    }
    // True once the text holds `want` (within a few seconds).
    bool waitFor(const std::string& want) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return text_.find(want) != std::string::npos; });
    }
    // True once cond() holds (within a few seconds).
    template <class F>
    bool waitUntil(F cond) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
            lock.unlock();
            bool ok = cond();
            lock.lock();
            return ok;
        });
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // Takes the text so far.
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string t;
        t.swap(text_);
        return t;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    int changes_ = 0;
};
