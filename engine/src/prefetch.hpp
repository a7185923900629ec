#pragma once
// A hint to the processor that memory will be read soon. The ordering and the write phase
// jump around in memory; asking for the next entries' data a few steps ahead hides most of
// the wait for it.

namespace dravik::detail {

inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

}  // namespace dravik::detail
