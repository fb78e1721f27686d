#include "parallel/ordered.h"

#include <system_error>
#include <utility>

OrderedJobs::OrderedJobs(std::size_t jobs, int workers, std::size_t slots, Compute compute, Cost cost,
                         std::size_t budget)
    : jobs_(jobs),
      slots_(slots == 0 ? 1 : slots),
      compute_(std::move(compute)),
      cost_(std::move(cost)),
      budget_(budget),
      computed_(slots_, 0),
      failures_(slots_) {
    if (workers < 1) workers = 1;
    // A thread that cannot start (no memory for its stack, a limit on processes) leaves the jobs
    // to those that did, or, when none did, to the calling thread in wait().
    try {
        for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {}
}

OrderedJobs::~OrderedJobs() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    release_.notify_all();
    for (std::thread& t : threads_) t.join();
}

bool OrderedJobs::mayStart() const {
    if (stop_ || next_ >= jobs_) return true;
    if (next_ >= consumed_ + slots_) return false;
    if (!cost_ || inFlight_ == 0) return true;
    return inFlightCost_ + cost_(next_) <= budget_;
}

void OrderedJobs::work(int worker) {
    for (;;) {
        std::size_t job;
        bool another;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            release_.wait(lock, [&] { return mayStart(); });
            if (stop_ || next_ >= jobs_) {
                lock.unlock();
                release_.notify_one();  // the next worker sees the end as well
                return;
            }
            job = next_++;
            inFlight_ += 1;
            if (cost_) inFlightCost_ += cost_(job);
            another = next_ < jobs_ && mayStart();
        }
        // One worker is woken for each job that may start: a slot given back wakes one, and a
        // worker that takes a job wakes the next while more may start.
        if (another) release_.notify_one();
        std::exception_ptr failure;
        try {
            compute_(job, worker);
        } catch (...) {
            failure = std::current_exception();
        }
        bool awaited;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            computed_[slot(job)] = 1;
            failures_[slot(job)] = failure;
            awaited = awaited_ == job;
        }
        // Only the consumer waits for computed jobs, and only for the one it needs next: waking
        // it for any other would cost a switch of threads for nothing.
        if (awaited) ready_.notify_one();
    }
}

void OrderedJobs::wait(std::size_t job) {
    if (threads_.empty()) {
        compute_(job, 0);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (computed_[slot(job)] == 0) {
        awaited_ = job;
        ready_.wait(lock, [&] { return computed_[slot(job)] != 0; });
        awaited_ = SIZE_MAX;
    }
    if (failures_[slot(job)]) {
        std::exception_ptr failure = failures_[slot(job)];
        failures_[slot(job)] = nullptr;
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

void OrderedJobs::done(std::size_t job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        computed_[slot(job)] = 0;
        consumed_ = job + 1;
        inFlight_ -= 1;
        if (cost_) inFlightCost_ -= cost_(job);
    }
    release_.notify_one();
}
