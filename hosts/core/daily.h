#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rovenda {

// The challenge of a day: the time text that answers the game's time readings, and the
// skill typed at its prompt. Every player of the day meets the same serves. The rule,
// which anyone can work out with sha256sum (docs/server.md):
//   d = SHA-256 of "rovenda-daily DATE" (DATE as YYYY-MM-DD, no line end)
//   time text = (d[0] mod 24):(d[1] mod 60):(d[2] mod 60), two digits each
//   skill = 1 + d[3] mod 10
// where d[i] is the digest's i-th byte.
struct DailyChallenge {
    std::string date;      // YYYY-MM-DD
    std::string timeText;  // HH:MM:SS
    int skill = 0;         // 1 to 10
};

// The challenge of `date` (YYYY-MM-DD, a day of the years 2000 to 9999); nothing when it
// is not such a date.
std::optional<DailyChallenge> dailyChallenge(std::string_view date);

// Today's date in UTC, YYYY-MM-DD: the day of the challenge is the same everywhere.
std::string todayUtc();
// The date before `date` (YYYY-MM-DD, valid).
std::string dayBefore(const std::string& date);

}  // namespace rovenda
