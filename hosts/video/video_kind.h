#pragma once

#include <optional>
#include <string_view>

namespace rovenda {

// The kinds of video a replay renders to, told by the file's extension: WebM (VP9, with
// the sound in Opus), or an animated PNG or GIF, without sound.
enum class VideoKind { webm, apng, gif };

// The kind a path's extension names (.webm; .png or .apng; .gif; in any case), or nothing.
std::optional<VideoKind> videoKindOf(std::string_view path);

}  // namespace rovenda
