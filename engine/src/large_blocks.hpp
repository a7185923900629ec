#pragma once
// Large blocks of memory straight from the system, given back as soon as they are freed: the
// blocks of a job that come and go (a range ordered in memory, the key store's entries).

#include "platform.hpp"

#include <cstddef>
#include <new>

namespace dravik::detail {

// An allocator that takes blocks of 1 MiB or more from the system, smaller ones from the heap.
template <class T>
struct LargeBlocks {
    using value_type = T;
    static constexpr std::size_t threshold = std::size_t{1} << 20;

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

// An uninitialised block of bytes.
class Block {
public:
    explicit Block(std::size_t size) : size_(size), data_(size ? LargeBlocks<char>().allocate(size) : nullptr) {}
    ~Block() {
        if (data_) LargeBlocks<char>().deallocate(data_, size_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    char* data() noexcept { return data_; }

private:
    std::size_t size_;
    char* data_;
};

}  // namespace dravik::detail
