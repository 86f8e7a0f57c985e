#pragma once

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "picture/render.h"

namespace rovenda {

// Print Screen: the frame as the window shows it (scaled to width x height, the picture's
// shape), saved as a PNG into `folder` (made if missing) under a name from the local
// date and time, "rovenda-2026-12-24-183005.png", with "-2", "-3" ... when that is taken.
// Returns the name, or nothing with the reason in `error`.
std::string savePicture(const Frame& frame, int width, int height, const std::string& folder,
                        std::time_t when, std::string& error);

// Saves pictures as savePicture does, on a thread of its own: scaling a frame to a 4K
// window and compressing it takes a fifth of a second, which the game's thread must not
// wait for. The pictures are saved one after another in the order asked for; a saver that
// goes saves those still asked for first.
class PictureSaver {
public:
    PictureSaver() = default;
    ~PictureSaver();
    PictureSaver(const PictureSaver&) = delete;
    PictureSaver& operator=(const PictureSaver&) = delete;

    void save(Frame frame, int width, int height, std::string folder, std::time_t when);

    // A picture saved (its name) or not (and why), for each asked for, in order.
    struct Outcome {
        std::string name;  // empty when none was saved
        std::string folder;
        std::string error;
    };
    std::optional<Outcome> takeOutcome();
    // A picture asked for whose outcome has not been taken yet.
    bool busy() const;

private:
    struct Job {
        Frame frame;
        int width = 0;
        int height = 0;
        std::string folder;
        std::time_t when = 0;
    };
    void work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<Outcome> outcomes_;
    bool stopping_ = false;
    unsigned asked_ = 0;
    unsigned taken_ = 0;
    std::thread thread_;  // started with the first picture
};

}  // namespace rovenda
