#pragma once
// Large blocks of memory straight from the system, given back as soon as they are freed: the
// blocks of a job that come and go (a range ordered in memory, the key store's entries, the
// buffers of scratch files).

#include "platform.hpp"

#include <cstddef>
#include <memory>
#include <new>

namespace dravik::detail {

// An allocator that takes blocks of 64 KiB or more from the system, smaller ones from the heap.
template <class T>
struct LargeBlocks {
    using value_type = T;
    static constexpr std::size_t threshold = std::size_t{64} << 10;

    LargeBlocks() = default;
    template <class U>
    LargeBlocks(const LargeBlocks<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        return static_cast<T*>(bytes >= threshold ? platform::allocate_pages(bytes) : ::operator new(bytes));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= threshold) platform::free_pages(block, bytes); else ::operator delete(block);
    }

    friend bool operator==(const LargeBlocks&, const LargeBlocks&) noexcept { return true; }
};

// An uninitialised buffer of bytes.
struct BufferDeleter {
    std::size_t size;
    void operator()(char* bytes) const noexcept { LargeBlocks<char>().deallocate(bytes, size); }
};
using Buffer = std::unique_ptr<char[], BufferDeleter>;

inline Buffer make_buffer(std::size_t size) {
    return Buffer(size ? LargeBlocks<char>().allocate(size) : nullptr, BufferDeleter{size});
}

}  // namespace dravik::detail
