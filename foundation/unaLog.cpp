/*
 * Keeps one process-wide log mode behind a mutex and appends time-stamped lines to a file.
 * setInfoMessageMode changes the mode and reports it through writeLogLine, which looks only at the
 * writer's switch and its force argument: toFile, toScreen and fileName do not decide whether or
 * where a line is written. setLogWriter supplies that switch and the target file. A static object
 * sets a first mode while the program starts.
 */
#include "unaLog.h"

#include <cwctype>
#include <mutex>

#include "unaDateTimeText.h"
#include "unaFiles.h"
#include "unaText.h"
#include "unaTimeMark.h"

namespace {

struct LogState {
  std::mutex lock;
  unaLogMode mode;
};

// Never destroyed, so that late writers at process exit find it intact.
LogState& state() {
  static LogState* s = new LogState;
  return *s;
}

// -1 keeps the current value, 1 gives true, and 0 or -2 gives false.
bool flagFrom(int32_t value, bool current) { return value == -1 ? current : value > 0; }

std::wstring upper(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return text;
}

// The zeros clear the flags, where -1 would keep them. The dump of the mode is dropped while the
// writer is off.
struct StartUp {
  StartUp() { setInfoMessageMode(L"<none>", 0, 0, 0, 0, 0, 0, 0); }
} startUp;

}  // namespace

std::wstring setInfoMessageMode(const std::wstring& fileName, int32_t logProc, int32_t toScreen, int32_t toFile,
                                int32_t optionFlagA, int32_t optionFlagB, int32_t optionNumber, int32_t optionValue) {
  // Filled under the lock but used after it: writeLogLine takes the same non-recursive mutex, so
  // calling it inside the block would deadlock.
  unaLogMode snapshot;
  {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::wstring name = trimText(fileName, true, true);
    // Tested after trimming, so a name of blanks alone also selects the program path.
    if (name.empty())
      name = modulePathWithExtension(L"log");
    else if (upper(name) == L"<NONE>")
      name.clear();
    else if (name == L"<>")
      name = s.mode.fileName;
    s.mode.fileName = name;
    s.mode.toFile = flagFrom(toFile, s.mode.toFile);
    s.mode.toScreen = flagFrom(toScreen, s.mode.toScreen);
    if (logProc != -1) s.mode.logProc = logProc;
    s.mode.optionFlagA = flagFrom(optionFlagA, s.mode.optionFlagA);
    s.mode.optionFlagB = flagFrom(optionFlagB, s.mode.optionFlagB);
    if (optionNumber != 0) s.mode.optionNumber = optionNumber;
    s.mode.optionValue = optionValue;
    s.mode.startMark = readTimeMark();
    snapshot = s.mode;
  }
  writeLogLine("-- setInfoMessageMode() ---------");
  writeLogLine("LOGFILE    =" + wideToUtf8(snapshot.fileName));
  writeLogLine("LOGTOSCREEN=" + boolToText(snapshot.toScreen));
  writeLogLine("LOGTOFILE  =" + boolToText(snapshot.toFile));
  // The cast turns a negative value into its 32-bit pattern, so -2 is shown as hexadecimal
  // FFFFFFFE.
  writeLogLine("LOGPROC    =" + numberToText(static_cast<uint32_t>(snapshot.logProc), 16));
  writeLogLine("--");
  return snapshot.fileName;
}

unaLogMode infoMessageMode() {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.mode;
}

void setLogWriter(bool on, const std::wstring& file) {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.mode.writerOn = on;
  s.mode.writerFile = file;
}

void writeLogLine(const std::string& text, bool force) {
  LogState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // The check, the stamp and the append share one lock, so lines are written in the order in which
  // they were stamped.
  if (!s.mode.writerOn && !force) return;
  SYSTEMTIME t{};
  GetSystemTime(&t);
  const std::string stamp =
      padText(numberToText(t.wDay), 2, '0', true) + "." + padText(numberToText(t.wMonth), 2, '0', true) + "." +
      numberToText(t.wYear) + " " + padText(numberToText(t.wHour), 2, '0', true) + ":" +
      padText(numberToText(t.wMinute), 2, '0', true) + ":" + padText(numberToText(t.wSecond), 2, '0', true) + "." +
      padText(numberToText(t.wMilliseconds), 3, '0', true);
  writeTextFileAt(s.mode.writerFile, stamp + " " + text + "\r\n", 0, unafo_end);
}
