// Watches a named pipe that the code under test may open for reading.  An
// open for reading waits until a writer comes; a reader still waiting after
// the bound is let go (the watch opens the pipe for writing and closes it
// again, so the reader sees an empty pipe) and the watch says so.  A test
// thus sees a wait that must not happen without waiting for ever.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class BlockedReaderWatch {
public:
    BlockedReaderWatch(std::string pipe, std::chrono::milliseconds bound)
        : pipe_(std::move(pipe)), thread_([this, bound] { Watch(bound); }) {}
    ~BlockedReaderWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BlockedReaderWatch(const BlockedReaderWatch&) = delete;
    BlockedReaderWatch& operator=(const BlockedReaderWatch&) = delete;

    // A reader waited in the pipe's open past the bound.
    bool ReaderWaited() const { return waited_; }

private:
    void Watch(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, bound, [this] { return done_; })) return;
        // Past the bound: every reader waiting now is let go, until the code
        // under test has returned.
        while (!done_) {
            const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                waited_ = true;
                ::close(fd);
            }
            changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
        }
    }

    std::string pipe_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> waited_{false};
    std::thread thread_;  // last: starts once the rest is set up
};

}  // namespace testsupport
