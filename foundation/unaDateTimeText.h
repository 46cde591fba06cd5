// Calendar time records and date/time texts in the user's locale.
#pragma once

#include <cstdint>
#include <string>

// A calendar time, as the platform's system time record.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1..12
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;        // 1..31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// Current time in UTC / in the local time zone.
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);

// The user's default locale.
inline constexpr uint32_t LOCALE_USER_DEFAULT = 0x400;

// Date or time text of a time (none: now, local time). An empty format picture uses the locale's
// default form; a picture uses the platform's letters: d dd ddd dddd, M MM MMM MMMM, y yy yyyy,
// g gg (era, left empty), h hh H HH, m mm, s ss, t tt, and text quoted in '...'. Month and day
// names come from the user's locale. Empty text when the time is invalid.
std::wstring formatDateText(const SYSTEMTIME* time = nullptr, const std::wstring& format = L"",
                            uint32_t locale = LOCALE_USER_DEFAULT, uint32_t flags = 0);
std::wstring formatTimeText(const SYSTEMTIME* time = nullptr, const std::wstring& format = L"",
                            uint32_t locale = LOCALE_USER_DEFAULT, uint32_t flags = 0);
