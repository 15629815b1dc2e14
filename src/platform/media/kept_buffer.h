// A scratch buffer a thread keeps from one track, revolution or stream to the next. Under the
// sanitizers a fresh buffer per revolution (allocated, cleared, faulted in, its allocation
// stack recorded) cost more than the work done in it; this one grows only. What a use does
// not ask for is poisoned for AddressSanitizer, so that an access past the asked size is
// caught as it would be in a buffer of exactly that size. Nothing is cleared.
#pragma once

#include <cstddef>
#include <memory>

#include <sanitizer/asan_interface.h>

namespace pc {

template <class T>
class KeptBuffer {
public:
    // Room for `n` entries, their values left as they are.
    T* get(std::size_t n) {
        // A buffer far larger than asked for goes when it is large: one damaged file does not
        // keep its size for the rest of the session.
        if (n > room_ || (room_ > SHRINK_FROM && room_ / 4 > n)) {
            data_ = std::make_unique_for_overwrite<T[]>(n);
            room_ = n;
        }
        ASAN_UNPOISON_MEMORY_REGION(data_.get(), n * sizeof(T));
        ASAN_POISON_MEMORY_REGION(data_.get() + n, (room_ - n) * sizeof(T));
        return data_.get();
    }

private:
    static constexpr std::size_t SHRINK_FROM = std::size_t{1} << 20;  // entries
    std::unique_ptr<T[]> data_;
    std::size_t room_ = 0;
};

}  // namespace pc
