/*
 * Finds the shared module that holds the encoder, loads it on first need and makes encoders
 * through its entry. Both public functions share one lookup whose outcome, good or bad, is kept,
 * so a caller can test for the module early and open an encoder later. A module is accepted only
 * once its build string matches the program's, before its open function is used.
 */
#include "hosts/video/video_module.h"

#include <cstring>

#include "process/system.h"

namespace rovenda {

namespace {

// Where the module is: installed, in the program's private library folder (its path from
// the program's folder given by the build), or beside the program in the build's tree.
std::vector<std::string> modulePlaces() {
    const std::optional<std::string> program = sys::programFile();
    if (!program) return {ROVENDA_VIDEO_MODULE_INSTALLED "/" ROVENDA_VIDEO_MODULE_NAME};
    const std::string folder = sys::folderOf(*program) + "/";
    return {folder + ROVENDA_VIDEO_MODULE_FROM_PROGRAM "/" ROVENDA_VIDEO_MODULE_NAME,
            folder + ROVENDA_VIDEO_MODULE_NAME};
}

const VideoModuleEntry* loadEntry(std::string& error) {
    static const VideoModuleEntry* entry = nullptr;
    static std::string failure;
    if (entry != nullptr || !failure.empty()) {
        // After a success the failure text is empty, so this also clears whatever the caller's
        // string held.
        error = failure;
        return entry;
    }
    const std::vector<std::string> places = modulePlaces();
    std::string reason;
    void* module = nullptr;
    for (const std::string& place : places) {
        // Only an absent file moves the search on. One that exists but does not load or fit ends
        // it, so that its own reason is reported.
        if (!sys::status(place).exists) continue;
        module = sys::loadModule(place, reason);
        if (module == nullptr) {
            failure = "the video module " + place + " cannot be loaded: " + reason;
            break;
        }
        const auto function =
            reinterpret_cast<VideoModuleFunction>(sys::symbol(module, videoModuleSymbol));
        const VideoModuleEntry* found = function != nullptr ? function() : nullptr;
        // A module without the expected symbol ends here too, as found is then null.
        if (found == nullptr || found->build == nullptr ||
            std::strcmp(found->build, videoModuleBuild) != 0) {
            failure = "the video module " + place + " belongs to another build of rovenda";
            break;
        }
        entry = found;
        break;
    }
    if (entry == nullptr && failure.empty())
        failure = "this installation makes no videos: its video module (" + places.front() +
                  ") is missing";
    error = failure;
    return entry;
}

}  // namespace

bool loadVideoModule(std::string& error) { return loadEntry(error) != nullptr; }

std::unique_ptr<VideoEncoder> openVideoEncoder(std::FILE* out, const VideoShape& shape,
                                               const std::vector<std::uint32_t>& palette,
                                               std::string& error) {
    const VideoModuleEntry* entry = loadEntry(error);
    if (entry == nullptr) return nullptr;
    // The caller owns the encoder; a null from open becomes an empty pointer.
    return std::unique_ptr<VideoEncoder>(entry->open(out, shape, palette, error));
}

}  // namespace rovenda
