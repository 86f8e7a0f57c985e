#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "formats/recording.h"
#include "hosts/video/video_host.h"
#include "hosts/video/video_sink.h"
#include "services/host.h"

namespace rovenda {

// A replay rendered into a video file: the host the run plays on, and the encoder it
// feeds. A GIF's one palette is found by a first pass over the whole replay, which plays
// it as fast and shows the same frames, so that every colour of the video is in it.
class VideoRun {
public:
    // Nothing, with the reason in `error`, when the encoder cannot be started.
    static std::unique_ptr<VideoRun> open(const Recording& recording, const VideoLook& look,
                                          VideoKind kind, bool sound, std::FILE* out,
                                          std::string& error);

    Host& host() { return *host_; }
    // Completes the file once the run has ended; false with the reason when the video
    // could not be written whole.
    bool finish(std::string& error) { return encoder_->finish(error); }

private:
    VideoRun() = default;
    std::unique_ptr<VideoEncoder> encoder_;
    std::unique_ptr<VideoHost> host_;
};

}  // namespace rovenda
