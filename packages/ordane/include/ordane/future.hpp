#pragma once
// Answers that hosts compute when asked rather than at once. Each future
// yields exactly once; each stream yields items until it reports the end.

#include <functional>
#include <optional>
#include <utility>

#include "ordane/fatal.hpp"

namespace ordane {

template <class T>
class Future {
public:
    explicit Future(std::function<T()> compute) : compute_(std::move(compute)) {}
    static Future ready(T value) {
        return Future([v = std::move(value)]() mutable { return std::move(v); });
    }

    // Runs the computation and yields its answer; a second call is fatal.
    T get() {
        if (!compute_) fatal("future polled after it yielded");
        auto compute = std::exchange(compute_, nullptr);
        return compute();
    }

private:
    std::function<T()> compute_;
};

template <class T>
class Stream {
public:
    explicit Stream(std::function<std::optional<T>()> next) : next_(std::move(next)) {}
    // The next item, or nothing at the end (and at every call after it).
    std::optional<T> next() {
        if (!next_) return std::nullopt;
        auto item = next_();
        if (!item) next_ = nullptr;
        return item;
    }

private:
    std::function<std::optional<T>()> next_;
};

}  // namespace ordane
