#pragma once

#include <future>
#include <system_error>

namespace tarnvale {

// Runs `beside` on a thread of its own while `here` runs on this one, and returns when both are
// done. When no thread can be had, runs them one after the other here. A large file's read and
// split, and a large store's rows matched with a file's numbers, take their halves this way.
template <class Here, class Beside>
void RunOnTwoThreads(Here here, Beside beside) {
    std::future<void> other;
    try {
        other = std::async(std::launch::async, beside);
    } catch (const std::system_error&) {
        here();
        beside();
        return;
    }
    here();  // should it throw, the future waits for `beside` as it goes
    other.get();
}

}  // namespace tarnvale
