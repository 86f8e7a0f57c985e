#pragma once

#include <cstring>
#include <type_traits>

namespace rovenda {

// The bits of a value as another type of the same size: std::bit_cast, which not every
// standard library this program is built with has (emscripten's libc++ lacks it).
template <class To, class From>
To bitCast(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace rovenda
