// A folder of the test's own in the temporary directory ($TMPDIR, else /tmp): made unique by mkdtemp
// (no two tests, runs or reused process ids share it) and removed with all it holds when the object
// goes, also when an assertion ends the test early. The name is the prefix and six characters, so a
// short prefix keeps the paths of unix sockets inside it under their 108 bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class testTempDir {
public:
  explicit testTempDir(const std::string& prefix = "tonvell-test") {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / (prefix + ".XXXXXX")).string();
    if (!error && ::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~testTempDir() { remove(); }
  testTempDir(const testTempDir&) = delete;
  testTempDir& operator=(const testTempDir&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Removes it now. A folder a test made unreadable (as a user's settings folder can be) is opened
  // up first, so that nothing stays behind for a user without the root's rights.
  void remove() {
    if (path_.empty()) return;
    std::error_code error;
    if (std::filesystem::remove_all(path_, error) == static_cast<std::uintmax_t>(-1) || error) {
      openUp(path_);
      std::filesystem::remove_all(path_, error);
    }
    path_.clear();
  }

private:
  static void openUp(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    for (auto it = std::filesystem::directory_iterator(dir, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      if (it->is_directory(error) && !it->is_symlink(error)) openUp(it->path());
  }

  std::filesystem::path path_;
};
