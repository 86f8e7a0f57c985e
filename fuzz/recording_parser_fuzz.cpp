// libFuzzer target: the recording parser on any bytes. It must refuse or accept without
// fault; a message quotes only printable bytes; what it accepts, written back by the
// recording writer, reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/recording.h"
#include "formats/recording_writer.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rovenda;
    std::string text(reinterpret_cast<const char*>(data), size);
    RecordingContent content;
    try {
        content = contentOf(parseRecording(text, "fuzz"));
    } catch (const RecordingError& e) {
        const std::string message = e.what();
        check(printable(message));
        check(message.size() < 200);
        return 0;
    }

    char* written = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&written, &length);
    check(out != nullptr);
    {
        RecordingWriter writer(out);
        std::size_t time = 0;
        // Times first: the parser hands them out in their own order, apart from the keys.
        for (; time < content.times.size(); ++time) {
            const std::int32_t t = content.times[time];
            char hms[16];
            const int hours = t >= 24 * 360000 - 50 ? 24 : t / 360000;
            std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", hours, hours == 24 ? 0 : t / 6000 % 60,
                          hours == 24 ? 0 : t / 100 % 60);
            writer.timeRead(hms);
        }
        for (const auto& key : content.keys) writer.keyEntered(key.read, key.bytes);
        writer.finish(content.end);
    }
    std::fclose(out);
    const RecordingContent again = contentOf(parseRecording(std::string(written, length), "again"));
    std::free(written);
    check(again.times == content.times);
    check(again.end == content.end);
    check(again.keys.size() == content.keys.size());
    for (std::size_t i = 0; i < again.keys.size(); ++i)
        check(again.keys[i].read == content.keys[i].read &&
              again.keys[i].bytes == content.keys[i].bytes);
    return 0;
}
