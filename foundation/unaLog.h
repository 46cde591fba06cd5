// The diagnostic log: a process-wide log mode and a time-stamped line writer.
#pragma once

#include <cstdint>
#include <string>

// A snapshot of the log mode, for diagnostics.
struct unaLogMode {
  std::wstring fileName;
  bool toFile = false;
  bool toScreen = false;
  int32_t logProc = 0;
  uint64_t startMark = 0;
  bool optionFlagA = false;
  bool optionFlagB = false;
  int32_t optionNumber = 0;  // changed only by a non-zero value
  int32_t optionValue = 0;   // always replaced
  bool writerOn = false;     // the line writer's switch (off unless setLogWriter turns it on)
  std::wstring writerFile;
};

// Sets the log mode and returns the resulting log file name.
// fileName is trimmed; empty means the program path with extension "log", "<none>" (any case)
// means no log file, "<>" keeps the current name. toScreen/toFile/optionFlagA/optionFlagB: -1 keeps,
// > 0 sets, else clears. logProc: -1 keeps, else stored. optionNumber is changed when non-zero;
// optionValue is always stored. Passes a dump of the mode to writeLogLine (not forced).
std::wstring setInfoMessageMode(const std::wstring& fileName, int32_t logProc = -1, int32_t toScreen = -1,
                                int32_t toFile = -1, int32_t optionFlagA = -1, int32_t optionFlagB = -1,
                                int32_t optionNumber = 0, int32_t optionValue = 0);

// The current log mode.
unaLogMode infoMessageMode();

// Turns the line writer on or off and names its file. Nothing in the program does this; the log
// stays silent unless a line is forced.
void setLogWriter(bool on, const std::wstring& file);

// When the writer is on or force is set, appends "dd.MM.yyyy hh:mm:ss.zzz text\r\n" (UTC) to the
// writer file. Appends of several threads are serialised.
void writeLogLine(const std::string& text, bool force = false);
