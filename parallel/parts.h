// A loop over [0, count) cut into consecutive ranges run side by side: part(begin, end) for each
// range, the first on the calling thread and each other on a thread of its own (a range whose
// thread cannot start runs on the caller after its own).  For loops whose iterations are
// independent, so that the result is the same for any cut.  What a part threw is thrown once
// every part has ended.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

template <class Part>
void inParts(std::size_t count, int threads, std::size_t leastPerPart, const Part& part) {
    const std::size_t parts = std::max<std::size_t>(
        1, std::min(static_cast<std::size_t>(std::max(threads, 1)), count / std::max<std::size_t>(leastPerPart, 1)));
    if (parts == 1) {
        part(std::size_t{0}, count);
        return;
    }
    const std::size_t each = (count + parts - 1) / parts;
    std::vector<std::exception_ptr> failed(parts);
    auto run = [&](std::size_t k) {
        try {
            part(std::min(count, k * each), std::min(count, (k + 1) * each));
        } catch (...) {
            failed[k] = std::current_exception();
        }
    };
    {
        std::vector<std::size_t> left;
        std::vector<std::jthread> pool;
        left.reserve(parts - 1);
        pool.reserve(parts - 1);
        for (std::size_t k = 1; k < parts; ++k) {
            try {
                pool.emplace_back(run, k);
            } catch (const std::system_error&) {
                left.push_back(k);
            }
        }
        run(0);
        for (std::size_t k : left) run(k);
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}
