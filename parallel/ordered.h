// Jobs computed on worker threads and consumed in order on the calling thread.
//
// Job k is computed by compute(k, worker) on one of the workers; the calling thread waits for
// the jobs in the order 0, 1, 2, ... and says when it is done with each.  At most `slots` jobs are
// computed or waiting at once, and a job starts only while the memory bound of the jobs in flight
// (cost(k) each) stays within `budget`, so a slow consumer holds back the workers instead of
// letting results pile up.  What a job computes, and so the order of the output, does not depend
// on the number of workers.  Workers that cannot be started leave their share to those that were,
// and when none was, the calling thread computes each job as it waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class OrderedJobs {
public:
    using Compute = std::function<void(std::size_t job, int worker)>;
    using Cost = std::function<std::size_t(std::size_t job)>;

    OrderedJobs(std::size_t jobs, int workers, std::size_t slots, Compute compute, Cost cost = nullptr,
                std::size_t budget = 0);
    ~OrderedJobs();  // stops the workers (after the job each is computing) and joins them
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // The slot of job k (k % slots): where its result is kept until done(k).
    std::size_t slot(std::size_t job) const { return job % slots_; }
    // Blocks until job k is computed; jobs are waited for in order.  What the job threw (no
    // memory left, say) is thrown here, on the calling thread.
    void wait(std::size_t job);
    // The consumer is finished with job k; its slot may take a later job.
    void done(std::size_t job);

private:
    void work(int worker);
    bool mayStart() const;  // a worker may take job next_ (or must end); mutex_ held

    std::size_t jobs_;
    std::size_t slots_;
    Compute compute_;
    Cost cost_;
    std::size_t budget_;

    std::mutex mutex_;
    std::condition_variable ready_;    // a job has been computed
    std::condition_variable release_;  // a slot or some budget was given back
    std::size_t next_ = 0;             // next job to start
    std::size_t consumed_ = 0;         // jobs the consumer is done with
    std::size_t inFlightCost_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t awaited_ = SIZE_MAX;            // the job the consumer sleeps for (SIZE_MAX: none)
    std::vector<char> computed_;                // per slot
    std::vector<std::exception_ptr> failures_;  // per slot: what the job threw, for wait()
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
