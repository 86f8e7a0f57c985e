#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hosts/video/video_sink.h"

// The video encoder is a module of its own (rovenda-video.so), loaded only when a video
// is made: the codecs' libraries are large, and a program that maps them at its start
// pays for it at every start, video or not.
namespace rovenda {

// The build a module must come from: the program's version and the interface's number.
inline constexpr char videoModuleBuild[] = "rovenda " ROVENDA_VERSION ", video module 1";

// What the module hands the program: the build it belongs to, and its one call.
struct VideoModuleEntry {
    // videoModuleBuild as the module was built: a module of another build is refused,
    // since its classes may not be the program's.
    const char* build;
    // A new encoder writing into `out`, or nullptr with the reason in `error`.
    VideoEncoder* (*open)(std::FILE* out, const VideoShape& shape,
                          const std::vector<std::uint32_t>& palette, std::string& error);
};

// The name the module gives its entry, a function returning the VideoModuleEntry.
inline constexpr char videoModuleSymbol[] = "rovenda_video_module";
using VideoModuleFunction = const VideoModuleEntry* (*)();

// Loads the module, once: false, with the reason in `error`, when it is missing or does
// not fit.
bool loadVideoModule(std::string& error);

// Opens an encoder through the module, loaded on the first call: nothing, with the
// reason in `error`, when the module is missing or does not fit, or the encoder cannot
// make the video.
std::unique_ptr<VideoEncoder> openVideoEncoder(std::FILE* out, const VideoShape& shape,
                                               const std::vector<std::uint32_t>& palette,
                                               std::string& error);

}  // namespace rovenda
