#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/digest.h"
#include "tests/support/process.h"

// SHA-256 against the digests FIPS 180-4's examples give and against sha256sum, with every
// engine this CPU has (the SHA instructions' and the portable one), fed whole and in
// pieces of every size around the block's 64 bytes.
namespace rovenda::testing {
namespace {

std::string digestOf(Sha256::Engine engine, const std::string& data,
                     const std::vector<std::size_t>& pieces = {}) {
    Sha256 sha(engine);
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        const std::size_t n =
            pieces.empty() ? data.size() : std::min(pieces[i % pieces.size()], data.size() - at);
        sha.add(data.data() + at, n);
        at += n;
    }
    return sha.hex();
}

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST(Sha256, TheStandardsExamplesWithEveryEngine) {
    const struct {
        std::string message;
        const char* digest;
    } examples[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    EXPECT_EQ(Sha256::enginesHere().front(), Sha256::Engine::portable);
    for (const Sha256::Engine engine : Sha256::enginesHere()) {
        for (const auto& e : examples) {
            EXPECT_EQ(digestOf(engine, e.message), e.digest)
                << Sha256::nameOf(engine) << ", " << e.message.size() << " bytes";
            EXPECT_EQ(digestOf(engine, e.message, {1, 63, 64, 65, 7}), e.digest)
                << Sha256::nameOf(engine) << " in pieces, " << e.message.size() << " bytes";
        }
    }
}

// The lengths at which the padding takes one more block, and long odd ones, as sha256sum
// digests them; then every length up to 1100 bytes, in pieces, the same with every engine.
TEST(Sha256, EveryLengthAsSha256sumDigestsIt) {
    TempDir dir;
    for (const std::size_t size : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u,
                                   4097u, 65535u, 1048579u}) {
        const std::string data = randomBytes(size, static_cast<unsigned>(size));
        writeFile(dir.file("data"), data);
        const ProcessResult sum = runProcess("sha256sum", {dir.file("data")});
        ASSERT_EQ(sum.status, 0) << sum.err;
        for (const Sha256::Engine engine : Sha256::enginesHere())
            EXPECT_EQ(digestOf(engine, data, {size % 97 + 1}), sum.out.substr(0, 64))
                << Sha256::nameOf(engine) << ", " << size << " bytes";
    }
    const std::string data = randomBytes(1100, 7);
    for (std::size_t size = 0; size <= data.size(); ++size) {
        const std::string part = data.substr(0, size);
        const std::string portable = digestOf(Sha256::Engine::portable, part);
        for (const Sha256::Engine engine : Sha256::enginesHere())
            ASSERT_EQ(digestOf(engine, part, {size % 131 + 1, 64, 3}), portable)
                << Sha256::nameOf(engine) << ", " << size << " bytes";
    }
}

}  // namespace
}  // namespace rovenda::testing
