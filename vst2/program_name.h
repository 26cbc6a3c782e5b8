// A program name that any thread may write and read at once (a host's UI
// thread renaming the program while another asks for the name), without a
// lock: a sequence count and the name's 32 bytes as atomic words.
//
// A writer takes the count from even to odd (so two writers never mix their
// names), stores the words and makes the count even again. A reader copies
// the words between two reads of the count and keeps the copy only if the
// count was even and did not change; otherwise it copies again. A reader
// never waits on anything but a writer inside those few stores, and neither
// takes part in audio.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

class ProgramName {
public:
    static constexpr int kSize = 32;  // 31 characters and the zero

    explicit ProgramName(const char* initial) noexcept { set(initial); }

    // Keeps the first 31 characters of `name`.
    void set(const char* name) noexcept {
        char bytes[kSize] = {};
        std::size_t length = 0;
        while (length < kSize - 1 && name[length] != '\0') ++length;
        std::memcpy(bytes, name, length);
        std::uint32_t count = sequence_.load(std::memory_order_relaxed);
        for (;;) {
            if (count & 1u) {
                count = sequence_.load(std::memory_order_relaxed);
                continue;
            }
            if (sequence_.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed))
                break;
        }
        std::atomic_thread_fence(std::memory_order_release);
        for (int w = 0; w < kWords; ++w) {
            std::uint32_t word;
            std::memcpy(&word, bytes + 4 * w, 4);
            words_[w].store(word, std::memory_order_relaxed);
        }
        sequence_.store(count + 2, std::memory_order_release);
    }

    // Writes the name and its zero (at most 32 bytes) into `out`.
    void get(char* out) const noexcept {
        char bytes[kSize];
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            for (int w = 0; w < kWords; ++w) {
                const std::uint32_t word = words_[w].load(std::memory_order_relaxed);
                std::memcpy(bytes + 4 * w, &word, 4);
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (!(before & 1u) && sequence_.load(std::memory_order_relaxed) == before) break;
        }
        bytes[kSize - 1] = '\0';
        std::memcpy(out, bytes, std::strlen(bytes) + 1);
    }

private:
    static constexpr int kWords = kSize / 4;
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::uint32_t> words_[kWords] = {};
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};
