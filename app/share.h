#pragma once

#include <string>
#include <string_view>

namespace rovenda {

// A link that replays a recording in the web page: the page's address, then the whole
// recording in the fragment, which a browser never sends anywhere:
//   URL#r1=DATA
// DATA is the recording's bytes compressed by raw deflate (RFC 1951, no zlib or gzip
// wrapping), in base64url (RFC 4648 section 5: A-Z a-z 0-9 - _, no padding). `r1` is the
// version of this format; docs/recordings.md describes it.
inline constexpr std::string_view shareVersion = "r1";
// The longest link made: browsers take addresses up to about 2 MB.
inline constexpr std::size_t maxShareLink = 2'000'000;
// The largest recording a link holds: the page inflates no more than this.
inline constexpr std::size_t maxShareRecording = std::size_t{64} << 20;
// Whether `url` is a web page's address a link can be made on: http:// or https://.
bool pageAddress(std::string_view url);

// base64url of `bytes`, without padding.
std::string base64url(std::string_view bytes);

// Whether links can be made in this build (it has zlib).
bool canShare();

// The link for the recording at `path` (checked whole first) on the page at `pageUrl`;
// empty, with the reason in `error`, when it cannot be made.
std::string shareLink(const std::string& path, const std::string& pageUrl, std::string& error);

class Recording;
// The link for a recording already checked whole.
std::string shareLinkOf(const Recording& recording, const std::string& pageUrl, std::string& error);

}  // namespace rovenda
