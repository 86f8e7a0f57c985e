/*
 * Turns a text, a file, a pipe or a reader factory into a recording that has been parsed to its
 * end once and can then be read again. Each factory fills a shared `Source`, sets the name and
 * limits, and then runs `check`, which throws at the first fault, so no faulty recording is
 * returned. Later readers come from `bytes` and `items`, which start again from that same source.
 */
#include "formats/recording.h"

#include <cerrno>

#include "formats/byte_readers.h"
#include "process/output_file.h"
#include "process/start.h"
#include "process/system.h"

namespace rovenda {

using bytes::CopyingReader;
using bytes::MemoryReader;
using bytes::PositionReader;
using bytes::sizeText;
using bytes::systemError;

// Holds one kind of backing: `open`, `text` or a descriptor, tested in that order by
// `Recording::bytes`. It owns the descriptor and cannot be copied, since two owners would close it
// twice.
struct Recording::Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (fd >= 0) sys::close(fd);
    }
    int fd = -1;
    std::shared_ptr<const std::string> text;
    std::function<std::unique_ptr<ByteReader>()> open;
};

Recording Recording::fromText(std::string text, const std::string& name) {
    auto source = std::make_shared<Source>();
    source->text = std::make_shared<const std::string>(std::move(text));
    Recording r;
    r.source_ = source;
    r.name_ = name;
    r.check(std::make_unique<MemoryReader>(source->text));
    return r;
}

Recording Recording::open(const std::string& path, RecordingLimits limits) {
    auto source = std::make_shared<Source>();
    // A pipe with no writer yet blocks here; an interrupt ends the program at once.
    // A standard descriptor the program was started without holds the null device.
    if (const std::optional<int> own = sys::ownDescriptor(path);
        own && path != "-" && standardDescriptorMissing(*own))
        throw RecordingError(systemError(path, "cannot be read", EBADF));
    while ((source->fd = sys::openToRead(path)) < 0)
        if (errno != EINTR) throw RecordingError(systemError(path, "cannot be read", errno));
    const sys::Status st = sys::status(source->fd);
    if (!st.exists) throw RecordingError(systemError(path, "cannot be read", errno));
    if (st.folder) throw RecordingError(path + ": is a folder, not a recording");

    Recording r;
    r.name_ = path;
    r.limits_ = limits;
    if (st.regular) {
        // A regular file's size is known, so one over the limit is refused before any read; one
        // exactly at the limit passes. A pipe meets the same limit only as the parser consumes it.
        if (st.size > limits.file)
            throw RecordingError(path + ": the recording is larger than " + sizeText(limits.file));
        r.source_ = source;
        r.check(std::make_unique<PositionReader>(source, source->fd, path));
        return r;
    }
    // A pipe or a device can be read only once: the copy is what the run reads.
    auto copy = std::make_shared<Source>();
    copy->fd = unnamedTemporaryFile();
    if (copy->fd < 0) {
        // Saved first, because building the message below may change errno.
        const int code = errno;
        const std::string what = "cannot keep a copy while reading, in the temporary folder " +
                                 quoteBytes(sys::temporaryFolder(), 200);
        throw RecordingError(systemError(path, what.c_str(), code));
    }
    // Only the copy outlives this call: the pipe's own descriptor belongs to the local `source`
    // and closes on return.
    r.source_ = copy;
    r.check(std::make_unique<CopyingReader>(source->fd, copy->fd, path));
    return r;
}

Recording Recording::fromSource(std::function<std::unique_ptr<ByteReader>()> open,
                                const std::string& name, RecordingLimits limits) {
    auto source = std::make_shared<Source>();
    source->open = std::move(open);
    Recording r;
    r.source_ = source;
    r.name_ = name;
    r.limits_ = limits;
    r.check(source->open());
    return r;
}

void Recording::check(std::unique_ptr<ByteReader> bytes) {
    RecordingParser parser(std::move(bytes), name_, limits_);
    auto times = std::make_shared<std::vector<std::int32_t>>();
    bool keeping = true;
    RecordingItem item;
    // The loop goes on past the `end` item until `next` returns false, because what follows `end`
    // must be checked too.
    while (parser.next(item)) {
        if (item.kind == RecordingItem::Kind::end) {
            // For a recording taken as cut short the parser makes up this item: a last key at read
            // 9 gives an end of 10.
            end_ = item.read;
            cutLine_ = parser.cutLine();
        }
        if (item.kind != RecordingItem::Kind::time || !keeping) continue;
        if (times->size() < heldTimes) {
            times->push_back(item.time);
        } else {
            // Reading number 65,537 drops the whole list rather than keeping part of it; `times_`
            // stays null and the checking continues.
            keeping = false;
            times.reset();
        }
    }
    if (keeping) {
        times->shrink_to_fit();
        times_ = std::move(times);
    }
}

// The same limits as in `check`, so a cut recording ends at the same read again.
RecordingParser Recording::items() const { return RecordingParser(bytes(), name_, limits_); }

std::unique_ptr<ByteReader> Recording::bytes() const {
    if (source_->open) return source_->open();
    if (source_->text) return std::make_unique<MemoryReader>(source_->text);
    return std::make_unique<PositionReader>(source_, source_->fd, name_);
}

Recording parseRecording(std::string text, const std::string& name) {
    return Recording::fromText(std::move(text), name);
}

RecordingContent contentOf(const Recording& recording) {
    RecordingContent content;
    RecordingParser parser = recording.items();
    while (const std::optional<RecordingItem> item = parser.next()) {
        switch (item->kind) {
        case RecordingItem::Kind::time: content.times.push_back(item->time); break;
        case RecordingItem::Kind::key:
            // The key's bytes are copied because `key()` only views the item, which is gone after
            // this pass.
            content.keys.push_back({item->read, std::string(item->key())});
            break;
        case RecordingItem::Kind::end: content.end = item->read; break;
        }
    }
    return content;
}

}  // namespace rovenda
