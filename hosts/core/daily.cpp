/*
 * Checks a date text strictly, hashes it and reduces the first four digest bytes to a time and a
 * skill, so the same date gives the same challenge with no stored state. Today's date and the day
 * before a date come out in the same zero-padded form that the check reads. The check and the step
 * back share one month-length helper that knows leap years.
 */
#include "hosts/core/daily.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "formats/digest.h"

namespace rovenda {

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Expects 0 to 9 or lower-case a to f; a capital would give a wrong value.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

std::optional<DailyChallenge> dailyChallenge(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    int parts[3] = {};
    const std::size_t starts[] = {0, 5, 8};
    const std::size_t lengths[] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < lengths[i]; ++k) {
            const char c = date[starts[i] + k];
            if (c < '0' || c > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    const int year = parts[0], month = parts[1], day = parts[2];
    // The month range is tested before daysIn uses the month as an array index. 2023-02-29 fails
    // here, as that February has 28 days.
    if (year < 2000 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return std::nullopt;
    Sha256 sha;
    sha.add("rovenda-daily ");
    sha.add(date);
    const std::string hex = sha.hex();
    // Two hex characters make a byte: "1f" is 1 * 16 + 15 = 31, which as byte 0 gives hour 31 % 24
    // = 7.
    const auto byte = [&](int i) { return hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]); };
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", byte(0) % 24, byte(1) % 60, byte(2) % 60);
    return DailyChallenge{std::string(date), text, 1 + byte(3) % 10};
}

std::string todayUtc() {
    // The calendar of the standard library: the same day on every system, no time zone.
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day day{days};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

std::string dayBefore(const std::string& date) {
    int year = std::stoi(date.substr(0, 4));
    int month = std::stoi(date.substr(5, 2));
    int day = std::stoi(date.substr(8, 2)) - 1;
    // Day 0 stands for the last day of the month before: 2024-03-01 becomes 2024-02-29, and
    // 2024-01-01 becomes 2023-12-31.
    if (day == 0) {
        if (--month == 0) {
            month = 12;
            --year;
        }
        day = daysIn(year, month);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

}  // namespace rovenda
