/*
 * Prepares a replay's rendering in an order that matters: the module is checked first, then the
 * shape is settled, then a GIF's palette is gathered, since the encoder needs it when opened. The
 * host that feeds the encoder comes last. Any failure yields no run at all.
 */
#include "hosts/video/video_run.h"

#include "game/events.h"
#include "game/flow.h"
#include "hosts/video/video_module.h"
#include "services/machine.h"
#include "services/observer.h"

namespace rovenda {

namespace {

std::vector<std::uint32_t> paletteOf(const Recording& recording, const VideoLook& look) {
    PaletteCollector colours;
    VideoHost host(recording, look, colours);
    ObserverList observers;
    GameEventList events;
    {
        // The machine goes at the end of this block, before the host and observers it was given.
        Machine machine(host, observers);
        // However it ends, the frames it showed are those the video will show.
        runRovenda(machine, events);
        host.finish(machine.screen);
    }
    return colours.palette();
}

}  // namespace

std::unique_ptr<VideoRun> VideoRun::open(const Recording& recording, const VideoLook& look,
                                         VideoKind kind, bool sound, std::FILE* out,
                                         std::string& error) {
    // Before the first pass: a missing module is told at once.
    if (!loadVideoModule(error)) return nullptr;
    VideoShape shape;
    shape.kind = kind;
    // Sound asked for with a GIF or PNG is dropped without an error.
    shape.sound = sound && kind == VideoKind::webm;
    videoSize(look, shape.width, shape.height);
    const std::vector<std::uint32_t> palette =
        kind == VideoKind::gif ? paletteOf(recording, look) : std::vector<std::uint32_t>{};
    std::unique_ptr<VideoRun> run(new VideoRun());
    run->encoder_ = openVideoEncoder(out, shape, palette, error);
    if (!run->encoder_) return nullptr;
    // The host gets the encoder by reference; encoder_ is declared before host_, so the host is
    // destroyed first.
    run->host_ = std::make_unique<VideoHost>(recording, look, *run->encoder_);
    return run;
}

}  // namespace rovenda
