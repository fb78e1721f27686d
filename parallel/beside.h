// One piece of work run beside the calling thread, on a thread of its own: started at once,
// waited for with wait(), which hands on what the work threw.  When no thread can start, the work
// runs on the calling thread before the constructor returns.  A Beside that goes without wait()
// (the caller is unwinding from an error of its own) still waits for the work, and drops what it
// threw.
#pragma once

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

class Beside {
public:
    explicit Beside(std::function<void()> work) : work_(std::move(work)) {
        if (!work_) return;
        try {
            thread_ = std::jthread([this] { run(); });
        } catch (const std::system_error&) {
            run();
        }
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

    void wait() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void run() {
        try {
            work_();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::function<void()> work_;
    std::exception_ptr failure_;
    std::jthread thread_;  // last: joined before the members it uses go
};
