#pragma once
// Small helpers the fuzz targets share: reading settings from the front of the input and
// failing loudly when a property does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

namespace dravik::fuzz {

// Takes fixed-size values off the front of the fuzz input; zeros once it is used up.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    template <typename T>
    T take() {
        T value{};
        const std::size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    std::string_view rest() const { return {data_, size_}; }

private:
    const char* data_;
    std::size_t size_;
};

// A key position or length spread over the values that matter: mostly small, sometimes zero,
// negative or huge.
inline std::int32_t key_number(std::uint8_t selector, std::int32_t raw) {
    switch (selector % 8) {
        case 0: return 0;
        case 1: return raw;
        case 2: return -(selector / 8 % 6) - 1;
        default: return selector / 8 % 12 + 1;
    }
}

// Key positions and lengths of parts 1..3, five bytes each.
inline KeySettings key_settings(Reader& reader) {
    KeySettings settings;
    for (std::size_t part = 1; part <= 3; ++part) {
        const auto position_selector = reader.take<std::uint8_t>();
        settings.key_pos[part] = key_number(position_selector, reader.take<std::int32_t>());
        const auto length_selector = reader.take<std::uint8_t>();
        settings.key_len[part] = key_number(length_selector, reader.take<std::int32_t>());
    }
    return settings;
}

// The key parts of `settings` with a type and folds for each, one byte per part.
inline KeyParts typed_key_parts(Reader& reader, const KeySettings& settings) {
    KeyParts parts = key_parts(settings);
    for (KeyPart& part : parts) {
        const auto selector = reader.take<std::uint8_t>();
        part.type = static_cast<KeyType>(selector % 5);
        part.folds = static_cast<std::uint8_t>(selector / 5 % 8);
    }
    return parts;
}

inline Encoding encoding(std::uint8_t selector) {
    return selector % 2 == 0 ? Encoding::shift_jis : Encoding::utf8;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

}  // namespace dravik::fuzz
