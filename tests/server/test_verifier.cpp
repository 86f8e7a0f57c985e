// A verification child gone wrong, for the server's tests: run as
// `rovenda_test_verifier --verify-child` with a recording on standard input, it hangs when
// the input starts with "hang" and takes memory until none is left when it starts with
// "eat" (ending as the real child does when memory runs out); anything else it hands to
// the real child, the program named by ROVENDA_REAL_VERIFIER.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

int main(int argc, char** argv) {
    char start[4] = {};
    const ssize_t n = ::pread(0, start, sizeof start, 0);
    if (n == 4 && std::memcmp(start, "hang", 4) == 0) {
        for (;;) ::pause();
    }
    if (n >= 3 && std::memcmp(start, "eat", 3) == 0) {
        std::vector<std::unique_ptr<char[]>> taken;
        try {
            for (;;) {
                taken.emplace_back(new char[1 << 20]);
                std::memset(taken.back().get(), 1, 1 << 20);
            }
        } catch (const std::bad_alloc&) {
            return 3;
        }
    }
    const char* real = std::getenv("ROVENDA_REAL_VERIFIER");
    if (real == nullptr || argc < 2) return 2;
    char* const args[] = {const_cast<char*>(real), argv[1], nullptr};
    ::execv(real, args);
    return 127;
}
