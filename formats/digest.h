#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rovenda {

// SHA-256 (FIPS 180-4), fed in pieces: the digests `--verify` prints, which anyone can
// check with sha256sum. The blocks are worked by the CPU's own SHA instructions where it
// has them (x86's SHA extensions, ARMv8's SHA2), chosen when the program runs, else in
// plain C++; every engine gives the same digest.
class Sha256 {
public:
    enum class Engine { portable, x86Sha, armSha2 };
    // The engines this CPU can run, the portable one first; the best is the last.
    static std::vector<Engine> enginesHere();
    static const char* nameOf(Engine engine);

    Sha256();  // with the best engine here
    explicit Sha256(Engine engine);
    void add(const void* data, std::size_t size);
    void add(std::string_view text) { add(text.data(), text.size()); }
    // The digest as 64 lowercase hex digits; the object is spent after it.
    std::string hex();

    using Blocks = void (*)(std::uint32_t* state, const unsigned char* data, std::size_t blocks);

private:
    Blocks blocks_;
    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t length_ = 0;  // bytes added
};

}  // namespace rovenda
