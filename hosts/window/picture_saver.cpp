/*
 * Scales a frame to the window's size and writes it as a PNG under a name not yet taken, on a
 * worker thread so that the caller does not wait for the disk. PictureSaver::save queues a job and
 * starts the thread at the first one; work takes jobs in order, runs savePicture on each and
 * queues an outcome, which the caller collects with takeOutcome. One mutex guards both queues, the
 * stop flag and the counts.
 */
#include "hosts/window/picture_saver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "picture/png_writer.h"
#include "picture/sharp_scaler.h"
#include "process/system.h"

namespace rovenda {

std::string savePicture(const Frame& frame, int width, int height, const std::string& folder,
                        std::time_t when, std::string& error) {
    if (frame.width <= 0 || width <= 0 || height <= 0 || folder.empty()) {
        error = folder.empty() ? "no pictures folder (HOME is not set)" : "nothing shown yet";
        return "";
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return "";
    }
    SharpScaler scaler;
    scaler.setGeometry(frame.width, frame.height, {0, 0, width, height});
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                      static_cast<std::size_t>(height));
    scaler.draw(frame, {0, 0, width, height}, pixels.data(), width);

    const std::tm local = sys::localTime(when);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    // The first try has no suffix and the last is "-99", so one second has room for 99 pictures.
    for (int n = 1; n < 100; ++n) {
        // Appended piece by piece: GCC 12's -Wrestrict misreads the temporaries of
        // `"-" + std::string` in an optimised build.
        std::string name = "rovenda-";
        name += stamp;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".png";
        const std::string path = folder + "/" + name;
        // Never over a file already there.
        const int fd = sys::createNew(path);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = path + ": " + std::strerror(errno);
            return "";
        }
        std::FILE* f = sys::stream(fd, false);
        if (f == nullptr) {
            error = path + ": " + std::strerror(errno);
            // No stream took the descriptor over, so it is closed by hand, and the empty file just
            // created is removed.
            sys::close(fd);
            sys::removeName(path);
            return "";
        }
        bool written = false;
        try {
            written = writePng(f, width, height, pixels);
        } catch (const std::bad_alloc&) {
            // The half-written file must not stay behind; work turns the exception into an
            // outcome.
            std::fclose(f);
            std::remove(path.c_str());
            throw;
        }
        // fclose comes first in the test so that the stream is closed even when writing failed; it
        // also flushes the last bytes, so its own failure counts.
        if (std::fclose(f) == 0 && written) return name;
        error = path + ": cannot be written";
        std::remove(path.c_str());
        return "";
    }
    error = folder + ": too many pictures of this second";
    return "";
}

// Jobs still queued are saved before the join returns, so this can take as long as they do.
PictureSaver::~PictureSaver() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void PictureSaver::save(Frame frame, int width, int height, std::string folder, std::time_t when) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(frame), width, height, std::move(folder), when});
        ++asked_;
    }
    // thread_ is used outside the lock, so calls of save must not overlap each other or the
    // destructor.
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    wake_.notify_one();
}

std::optional<PictureSaver::Outcome> PictureSaver::takeOutcome() {
    const std::lock_guard lock(mutex_);
    if (outcomes_.empty()) return std::nullopt;
    Outcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    ++taken_;
    return outcome;
}

// True until each outcome is taken, not just written: after two saves and one outcome taken, 2 !=
// 1.
bool PictureSaver::busy() const {
    const std::lock_guard lock(mutex_);
    return asked_ != taken_;
}

void PictureSaver::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to save
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked while saving, so that save, takeOutcome and busy need not wait for the disk.
        lock.unlock();
        Outcome outcome;
        outcome.folder = job.folder;
        // Memory running out fails the picture, not the game.
        try {
            outcome.name =
                savePicture(job.frame, job.width, job.height, job.folder, job.when, outcome.error);
        } catch (const std::bad_alloc&) {
            outcome.error = "out of memory";
        }
        lock.lock();
        outcomes_.push_back(std::move(outcome));
    }
}

}  // namespace rovenda
