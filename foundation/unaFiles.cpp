/*
 * Tests for files, writes a block at a chosen place in a file and derives a path from the running
 * program's own. The wide-character and text forms all convert their arguments and end in the one
 * writeFileAt that takes a UTF-8 name and does the work.
 */
#include "unaFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "unaText.h"

// True for anything stat can reach, folders included; a failed stat counts as absent.
bool fileIsPresent(const std::string& name) {
  if (name.empty()) return false;
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

bool fileIsPresent(const std::wstring& name) { return fileIsPresent(wideToUtf8(name)); }

int32_t writeFileAt(const std::string& name, const void* data, size_t length, int64_t distance, uint32_t origin) {
  if (name.empty()) return unafw_noName;
  // The file is created when missing but never truncated, so bytes outside the written range stay.
  // This happens even when there is no data to write.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return unafw_notOpened;
  int32_t status = unafw_ok;
  if (data != nullptr && length > 0) {
    // Any other origin counts from the end: distance -4 in a 10-byte file writes from offset 6. A
    // newly opened file stands at 0, so unafo_current acts like unafo_begin.
    const int whence = origin == unafo_begin ? SEEK_SET : origin == unafo_current ? SEEK_CUR : SEEK_END;
    if (::lseek(fd, static_cast<off_t>(distance), whence) < 0) {
      status = unafw_writeFailed;
    } else {
      ssize_t written;
      do {
        // Repeated only when a signal interrupts it before any byte is written; a partial write is
        // reported as unafw_shortWrite, not continued.
        written = ::write(fd, data, length);
      } while (written < 0 && errno == EINTR);
      if (written < 0)
        status = unafw_writeFailed;
      else if (static_cast<size_t>(written) < length)
        status = unafw_shortWrite;
    }
  }
  ::close(fd);
  return status;
}

int32_t writeFileAt(const std::wstring& name, const void* data, size_t length, int64_t distance, uint32_t origin) {
  return writeFileAt(wideToUtf8(name), data, length, distance, origin);
}

int32_t writeTextFileAt(const std::string& name, const std::string& text, int64_t distance, uint32_t origin) {
  return writeFileAt(name, text.data(), text.size(), distance, origin);
}

int32_t writeTextFileAt(const std::wstring& name, const std::string& text, int64_t distance, uint32_t origin) {
  return writeFileAt(wideToUtf8(name), text.data(), text.size(), distance, origin);
}

std::wstring modulePathWithExtension(const std::wstring& extension) {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  // readlink adds no terminator, so the length comes from n. If it fails, the path is empty and
  // the result is just "." and the extension.
  std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  // Only a "." inside the file name starts the extension; a dotted folder name is kept.
  const size_t slash = path.rfind('/');
  // With extension "log", "/opt/tool.bin" becomes "/opt/tool.log", and "/opt/app.d/tool" becomes
  // "/opt/app.d/tool.log", as its last dot comes before the last slash.
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  return utf8ToWide(path) + L"." + extension;
}
