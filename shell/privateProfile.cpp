#include "privateProfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tonvell {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// One line of the file: where it starts and ends (without its line break) in the content.
struct Line {
  size_t begin;
  size_t end;   // end of the text, before "\n"
  size_t next;  // start of the following line
};

std::vector<Line> splitLines(std::string_view content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({pos, content.size(), content.size()});
      break;
    }
    lines.push_back({pos, nl, nl + 1});
    pos = nl + 1;
  }
  return lines;
}

// "[name]" (the closing bracket may be missing) -> true and the trimmed name.
bool sectionHeader(std::string_view text, std::string_view& name) {
  text = trim(text);
  if (text.empty() || text.front() != '[') return false;
  text.remove_prefix(1);
  size_t close = text.find(']');
  name = trim(close == std::string_view::npos ? text : text.substr(0, close));
  return true;
}

bool isComment(std::string_view text) {
  text = trim(text);
  return !text.empty() && (text.front() == ';' || text.front() == '#');
}

// "key = value" -> true, the trimmed key and the trimmed value.
bool keyLine(std::string_view text, std::string_view& key, std::string_view& value) {
  if (isComment(text)) return false;
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(text.substr(0, eq));
  value = trim(text.substr(eq + 1));
  return !key.empty();
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Where `key` of `section` lives: the line index of the key (or npos), and the index of the last
// non-blank line of the section (npos when the section is absent).
struct Place {
  size_t keyLine = std::string_view::npos;
  size_t sectionEnd = std::string_view::npos;
};

Place locate(std::string_view content, const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Place place;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = content.substr(lines[i].begin, lines[i].end - lines[i].begin);
    std::string_view name;
    if (sectionHeader(text, name)) {
      if (inside) break;  // only the first section of that name counts
      if (sameName(name, section)) {
        inside = true;
        place.sectionEnd = i;
      }
      continue;
    }
    if (!inside) continue;
    if (!trim(text).empty()) place.sectionEnd = i;
    std::string_view k, v;
    if (place.keyLine == std::string_view::npos && keyLine(text, k, v) && sameName(k, key)) place.keyLine = i;
  }
  return place;
}

bool storable(std::string_view s) {
  for (char c : s)
    if (c == '\n' || c == '\r' || c == '\0') return false;
  return true;
}

// Reads the file at `path`. Only a regular file (or a link to one) is read: a FIFO would block the
// open or the read for ever, a device may never end, and a folder has no content; each of them counts
// as a file that exists and holds nothing, so reading gives the defaults at once and writing refuses.
bool readWholeFile(const std::string& path, std::string& out, bool& exists) {
  out.clear();
  exists = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  exists = true;
  if (!S_ISREG(st.st_mode)) return true;
  // O_NONBLOCK: should the path have become a FIFO since the stat, the open still returns at once.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;
  }
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool makeFolders(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(dir.substr(0, slash))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes `content` to a new file beside `target` and renames it over `target`.
bool replaceFile(const std::string& target, std::string_view content, mode_t mode) {
  size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash);
  if (!makeFolders(dir)) return false;
  std::string tmp = target + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (!dir.empty()) {  // make the rename itself durable
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return true;
}

// A UTF-8 byte-order mark some editors put at the start of a text file: not part of the first line.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view withoutBom(std::string_view content) {
  if (content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());
  return content;
}

}  // namespace

std::string profileLookup(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  section = trim(section);
  key = trim(key);
  content = withoutBom(content);
  std::vector<Line> lines = splitLines(content);
  Place place = locate(content, lines, section, key);
  if (place.keyLine == std::string_view::npos) return std::string(defaultValue);
  const Line& line = lines[place.keyLine];
  std::string_view k, v;
  keyLine(content.substr(line.begin, line.end - line.begin), k, v);
  return std::string(unquote(v));
}

std::string profileUpdate(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value) {
  section = trim(section);
  key = trim(key);
  // The mark stays where it is; the rest is edited as if it were not there.
  if (withoutBom(content).size() != content.size())
    return std::string(kUtf8Bom) + profileUpdate(withoutBom(content), section, key, value);
  // Keep the file's own line break style; a new file gets the platform's.
  const bool crlf = content.find("\r\n") != std::string_view::npos;
  const std::string_view eol = crlf ? "\r\n" : "\n";
  const std::string entry = std::string(key) + "=" + std::string(value);

  std::vector<Line> lines = splitLines(content);
  Place place = locate(content, lines, section, key);
  std::string out;
  out.reserve(content.size() + entry.size() + section.size() + 8);

  if (place.keyLine != std::string_view::npos) {
    const Line& line = lines[place.keyLine];
    size_t textEnd = line.end;
    if (textEnd > line.begin && content[textEnd - 1] == '\r') --textEnd;  // keep the line's own "\r"
    out.append(content.substr(0, line.begin));
    out.append(entry);
    out.append(content.substr(textEnd));
    return out;
  }
  if (place.sectionEnd != std::string_view::npos) {
    const Line& last = lines[place.sectionEnd];
    out.append(content.substr(0, last.next));
    if (last.next == last.end) out.append(eol);  // the section ends the file without a line break
    out.append(entry);
    out.append(eol);
    out.append(content.substr(last.next));
    return out;
  }
  out.append(content);
  if (!out.empty() && out.back() != '\n') out.append(eol);
  out.append("[").append(section).append("]").append(eol);
  out.append(entry).append(eol);
  return out;
}

bool profileReadable(const std::string& path, int* errorNumber) {
  std::string content;
  bool exists = false;
  if (readWholeFile(path, content, exists)) return true;
  if (errorNumber) *errorNumber = errno;
  return false;
}

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key, std::string_view defaultValue,
                                     const std::string& path) {
  std::string content;
  bool exists = false;
  if (!readWholeFile(path, content, exists) || !exists) return std::string(defaultValue);
  return profileLookup(content, section, key, defaultValue);
}

bool WritePrivateProfileStringA(std::string_view section, std::string_view key, std::string_view value,
                                const std::string& path) {
  std::string_view s = trim(section), k = trim(key);
  if (s.empty() || k.empty() || !storable(s) || !storable(k) || !storable(value)) return false;
  if (s.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos || k.front() == '[' ||
      k.front() == ';' || k.front() == '#')
    return false;
  if (trim(value).size() != value.size()) return false;  // would not read back as written

  // Write through a symbolic link to the file it names, as an in-place write would.
  std::string target = path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) target = resolved;

  std::string content;
  bool exists = false;
  if (!readWholeFile(target, content, exists)) return false;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = 0666 & ~mask;
  struct stat st {};
  if (exists && ::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A file its owner made read-only stays as it is, as an in-place write would leave it; the
    // rename alone would get past it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
    mode = st.st_mode & 07777;
  }
  return replaceFile(target, profileUpdate(content, s, k, value), mode);
}

}  // namespace tonvell
