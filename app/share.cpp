/*
 * Turns a recording into a web address whose fragment carries the whole recording, deflated and
 * written in base64url. shareLink opens the recording and hands it to shareLinkOf, which streams
 * its bytes through deflateRaw, encodes the result and appends it to the page's address. Failures
 * come back as an empty string with the reason in the error argument. Without zlib the link
 * functions only report that this build makes no links.
 */
#include "app/share.h"

#include <cctype>
#include <memory>
#include <optional>

#include "formats/recording.h"

#ifdef ROVENDA_HAVE_ZLIB
#include <zlib.h>
#endif

namespace rovenda {

// Three bytes become four digits; one or two left over become two or three. The single byte 0x4D
// gives v = 0x4D0000, so digits 19 and 16: "TQ".
std::string base64url(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Through unsigned char, since a signed char above 127 would sign-extend and overwrite the
    // higher bits when the bytes are joined.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (const int shift : {18, 12, 6, 0}) out += digits[(v >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const unsigned v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0u);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        if (rest == 2) out += digits[(v >> 6) & 63];
    }
    return out;
}

bool pageAddress(std::string_view url) {
    const auto scheme = [&](std::string_view s) {
        if (url.size() <= s.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != s[i]) return false;
        return true;
    };
    return scheme("http://") || scheme("https://");
}

#ifdef ROVENDA_HAVE_ZLIB

bool canShare() { return true; }

namespace {

// Raw deflate at the best compression, fed the recording's bytes in pieces.
bool deflateRaw(ByteReader& in, std::string& out, std::string& error) {
    z_stream z{};
    // A negative window size: raw deflate, no zlib header or checksum.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "the compressor cannot start";
        return false;
    }
    // Owns no memory: it only makes every return below call deflateEnd. It must come after
    // deflateInit2 has succeeded.
    const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&z, deflateEnd);
    char input[64 * 1024];
    char output[64 * 1024];
    std::size_t taken = 0;
    for (;;) {
        const std::size_t n = in.read(input, sizeof input);
        taken += n;
        if (taken > maxShareRecording) {
            error = "the recording is too long for a link (over " +
                    std::to_string(maxShareRecording >> 20) + " MiB, which the page takes at most)";
            return false;
        }
        z.next_in = reinterpret_cast<Bytef*>(input);
        z.avail_in = static_cast<uInt>(n);
        const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        // Runs until deflate leaves room in the output, which means it has used up the input, so
        // the next read may overwrite the buffer. If the output was filled exactly, the extra turn
        // may give Z_BUF_ERROR, which is harmless; hence only Z_STREAM_ERROR fails.
        do {
            z.next_out = reinterpret_cast<Bytef*>(output);
            z.avail_out = sizeof output;
            status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) {
                error = "the compressor failed";
                return false;
            }
            out.append(output, sizeof output - z.avail_out);
            // An early stop that bounds memory, counted before base64 adds a third; shareLinkOf
            // checks the finished length.
            if (out.size() > maxShareLink) {
                error = "the recording is too long for a link (over " +
                        std::to_string(maxShareLink) + " characters)";
                return false;
            }
        } while (z.avail_out == 0);
        // Comes only after Z_FINISH, so an empty recording also gets a complete stream.
        if (status == Z_STREAM_END) return true;
    }
}

}  // namespace

std::string shareLink(const std::string& path, const std::string& pageUrl, std::string& error) {
    // Only a recording that replays is shared; a broken one would only fail in the page.
    std::optional<Recording> recording;
    try {
        recording = Recording::open(path);
    } catch (const RecordingError& e) {
        error = e.what();
        return "";
    }
    return shareLinkOf(*recording, pageUrl, error);
}

std::string shareLinkOf(const Recording& recording, const std::string& pageUrl,
                        std::string& error) {
    const std::string& path = recording.name();
    std::string packed;
    const std::unique_ptr<ByteReader> bytes = recording.bytes();
    if (!deflateRaw(*bytes, packed, error)) {
        error = path + ": " + error;
        return "";
    }
    // A fragment already in the address is the page's no longer.
    const std::string page = pageUrl.substr(0, pageUrl.find('#'));
    std::string link = page + "#" + std::string(shareVersion) + "=" + base64url(packed);
    // Counts the address and prefix too: 1,500,000 packed bytes pass deflateRaw but make 2,000,000
    // digits, and are refused here.
    if (link.size() > maxShareLink) {
        error = path + ": the recording is too long for a link (" + std::to_string(link.size()) +
                " characters, browsers take about " + std::to_string(maxShareLink) + ")";
        return "";
    }
    return link;
}

#else

bool canShare() { return false; }

std::string shareLink(const std::string&, const std::string&, std::string& error) {
    error = "this build makes no links (built without zlib)";
    return "";
}

std::string shareLinkOf(const Recording&, const std::string&, std::string& error) {
    error = "this build makes no links (built without zlib)";
    return "";
}

#endif

}  // namespace rovenda
