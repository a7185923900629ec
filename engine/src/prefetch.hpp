#pragma once
// A hint to the processor that memory will be read soon. The ordering and the write phase
// jump around in memory; asking for the next entries' data a few steps ahead hides most of
// the wait for it.

#include <cstddef>
#include <cstdint>

namespace dravik::detail {

inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The same for the line `bytes` after `address`: a hint only, so the address needs to lie in
// nothing the program holds.
inline void prefetch_after(const void* address, std::size_t bytes) noexcept {
    prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(address) + bytes));
}

}  // namespace dravik::detail
