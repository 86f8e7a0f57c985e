/*
 * Words the sizes and system errors that recording messages quote.
 */
#include "formats/byte_readers.h"

#include <cstring>

namespace rovenda::bytes {

std::string sizeText(std::uint64_t bytes) {
    // The first unit that divides evenly is used: 2048 is "2 KiB", 1536 stays "1536 bytes".
    if (bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string systemError(const std::string& name, const char* what, int error) {
    return name + ": " + what + ": " + std::strerror(error);
}

}  // namespace rovenda::bytes
