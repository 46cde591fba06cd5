/*
 * Reads the clock into SYSTEMTIME records and turns such records into date or time text. Both
 * format functions go through formatAny, which takes the local time when given none, refuses
 * fields out of range, and then uses either the locale's default form or formatPicture, which
 * expands a picture run by run through field. Each formatted text opens its own UserLocale, so the
 * global locale of the process is neither used nor changed for the names.
 */
#include "unaDateTimeText.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

#include <ctime>

#include "unaText.h"

namespace {

// tm counts years from 1900 and months from 0, the record from 0 and 1; toTm reverses this.
// Microseconds are cut, not rounded, so 999999 gives 999 ms.
void fillFrom(const tm& t, long usec, SYSTEMTIME* out) {
  out->wYear = static_cast<uint16_t>(t.tm_year + 1900);
  out->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  out->wDay = static_cast<uint16_t>(t.tm_mday);
  out->wHour = static_cast<uint16_t>(t.tm_hour);
  out->wMinute = static_cast<uint16_t>(t.tm_min);
  out->wSecond = static_cast<uint16_t>(t.tm_sec);
  out->wMilliseconds = static_cast<uint16_t>(usec / 1000);
}

void readNow(SYSTEMTIME* out, bool utc) {
  if (out == nullptr) return;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm t{};
  if (utc)
    gmtime_r(&tv.tv_sec, &t);
  else
    localtime_r(&tv.tv_sec, &t);
  fillFrom(t, tv.tv_usec, out);
}

// Keeps the name lookups in field within range, since they add wDayOfWeek and wMonth to langinfo
// constants. The day is not compared with the length of the month, and a leap second of 60 is
// refused.
bool valid(const SYSTEMTIME& s) {
  return s.wMonth >= 1 && s.wMonth <= 12 && s.wDay >= 1 && s.wDay <= 31 && s.wHour < 24 && s.wMinute < 60 &&
         s.wSecond < 60 && s.wDayOfWeek < 7;
}

tm toTm(const SYSTEMTIME& s) {
  tm t{};
  t.tm_year = s.wYear - 1900;
  t.tm_mon = s.wMonth - 1;
  t.tm_mday = s.wDay;
  t.tm_wday = s.wDayOfWeek;
  t.tm_hour = s.wHour;
  t.tm_min = s.wMinute;
  t.tm_sec = s.wSecond;
  // The record does not say whether daylight saving applies, and -1 marks that as unknown.
  t.tm_isdst = -1;
  return t;
}

// The user's locale for names and default forms; "C" when the environment names none that exists.
class UserLocale {
public:
  UserLocale() {
    loc_ = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (loc_ == static_cast<locale_t>(nullptr)) loc_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  }
  ~UserLocale() {
    if (loc_ != static_cast<locale_t>(nullptr)) freelocale(loc_);
  }
  // The object owns loc_, and a copy would free it a second time.
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  std::wstring item(nl_item what) const { return utf8ToWide(nl_langinfo_l(what, loc_)); }

  std::wstring strftime(const char* form, const tm& t) const {
    char buffer[1025];
    // strftime_l returns 0 when the text and its terminator do not fit, which gives an empty text.
    const size_t n = strftime_l(buffer, sizeof(buffer), form, &t, loc_);
    return utf8ToWide(std::string(buffer, n));
  }

private:
  locale_t loc_;
};

// Pads with zeros but never cuts: 5 with width 2 gives "05", 12 with width 1 gives "12".
std::wstring number(unsigned value, size_t width) {
  std::wstring text = std::to_wstring(value);
  if (text.size() < width) text.insert(0, width - text.size(), L'0');
  return text;
}

// One run of a picture letter, e.g. "dddd" or "HH", as text.
std::wstring field(wchar_t letter, size_t run, const SYSTEMTIME& s, const UserLocale& loc) {
  switch (letter) {
    case L'd':
      if (run <= 2) return number(s.wDay, run);
      // ABDAY_1 and DAY_1 stand for Sunday, as wDayOfWeek 0 does, so 3 gives Wednesday.
      return loc.item(static_cast<nl_item>((run == 3 ? ABDAY_1 : DAY_1) + s.wDayOfWeek));
    case L'M':
      if (run <= 2) return number(s.wMonth, run);
      // ABMON_1 and MON_1 stand for January, which is month 1 in the record, hence the
      // subtraction.
      return loc.item(static_cast<nl_item>((run == 3 ? ABMON_1 : MON_1) + s.wMonth - 1));
    case L'y':
      if (run == 1) return number(s.wYear % 100, 1);
      if (run == 2) return number(s.wYear % 100, 2);
      return number(s.wYear, 4);
    case L'g':
      return L"";
    case L'h': {
      // On the 12-hour clock both 0 and 12 show as 12, and 13 shows as 1.
      const unsigned h = s.wHour % 12 == 0 ? 12 : s.wHour % 12;
      return number(h, run >= 2 ? 2 : 1);
    }
    case L'H':
      return number(s.wHour, run >= 2 ? 2 : 1);
    case L'm':
      return number(s.wMinute, run >= 2 ? 2 : 1);
    case L's':
      return number(s.wSecond, run >= 2 ? 2 : 1);
    case L't': {
      const std::wstring mark = loc.item(s.wHour < 12 ? AM_STR : PM_STR);
      // A locale may have no AM/PM text; substr(0, 1) of an empty string is still valid and stays
      // empty.
      return run >= 2 ? mark : mark.substr(0, 1);
    }
    default:
      return std::wstring(run, letter);
  }
}

// In an English locale the date picture "d'th' MMM" on 5 March gives "5", the quoted "th", the
// blank, then "Mar": "5th Mar".
std::wstring formatPicture(const std::wstring& picture, const std::wstring& letters, const SYSTEMTIME& s,
                           const UserLocale& loc) {
  std::wstring out;
  size_t i = 0;
  while (i < picture.size()) {
    const wchar_t c = picture[i];
    if (c == L'\'') {
      // Quoted literal; '' inside quotes stands for one quote.
      ++i;
      // A quote that is never closed takes the rest of the picture as literal text.
      while (i < picture.size()) {
        if (picture[i] == L'\'') {
          if (i + 1 < picture.size() && picture[i + 1] == L'\'') {
            out.push_back(L'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out.push_back(picture[i++]);
      }
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    // A letter outside the set is copied as it stands, so "HH" in a date picture stays "HH".
    if (letters.find(c) != std::wstring::npos)
      out += field(c, run, s, loc);
    else
      out.append(run, c);
    i += run;
  }
  return out;
}

std::wstring formatAny(const SYSTEMTIME* time, const std::wstring& format, const wchar_t* letters,
                       const char* defaultForm) {
  SYSTEMTIME s{};
  if (time != nullptr)
    s = *time;
  else
    GetLocalTime(&s);
  // Checked before any formatting, because both branches below rely on fields in range.
  if (!valid(s)) return L"";
  const UserLocale loc;
  std::wstring text = format.empty() ? loc.strftime(defaultForm, toTm(s)) : formatPicture(format, letters, s, loc);
  if (text.size() > 1024) text.resize(1024);
  return text;
}

}  // namespace

void GetSystemTime(SYSTEMTIME* time) { readNow(time, true); }

void GetLocalTime(SYSTEMTIME* time) { readNow(time, false); }

std::wstring formatDateText(const SYSTEMTIME* time, const std::wstring& format, uint32_t, uint32_t) {
  return formatAny(time, format, L"dMyg", "%x");
}

std::wstring formatTimeText(const SYSTEMTIME* time, const std::wstring& format, uint32_t, uint32_t) {
  return formatAny(time, format, L"hHmst", "%X");
}
