// Random and garbage settings files: reading and writing never crash, a write reads back as written,
// and it never changes what any other key reads.
#include "iniFile.h"
#include "privateProfile.h"

#include <gtest/gtest.h>

#include <random>
#include <strings.h>
#include <string>
#include <vector>

namespace {

using tonvell::profileLookup;
using tonvell::profileUpdate;

// A source of random files, names and values. The same seed and the same order of calls give the
// same results with one standard library, so the seed in a failure message is enough to repeat the
// case; an extra pick anywhere shifts everything drawn after it.
class Garbage {
public:
  explicit Garbage(uint32_t seed) : rng_(seed) {}

  std::string file() {
    // Whole tokens make headers and key lines likely, which random bytes alone would hardly ever
    // form. The last piece needs its explicit length, because a plain "\0" literal would convert
    // to an empty string.
    static const std::string pieces[] = {"[",
                                         "]",
                                         "=",
                                         "\n",
                                         "\r\n",
                                         "\r",
                                         " ",
                                         "\t",
                                         ";",
                                         "#",
                                         "\"",
                                         "'",
                                         "Common",
                                         "common",
                                         "OpenDevice",
                                         "SelectDevice",
                                         "SoundCardID",
                                         "0x",
                                         "-",
                                         "1",
                                         "7",
                                         "[Common]",
                                         "[Other]",
                                         "\xff\xfe",
                                         std::string("\0", 1)};
    std::string out;
    const int n = pick(0, 60);
    for (int i = 0; i < n; ++i) {
      // About one step in ten adds an arbitrary byte instead of a token, and about one in 21 of
      // those is followed by a NUL.
      if (pick(0, 9) == 0) {
        out.push_back(static_cast<char>(pick(0, 255)));
        if (pick(0, 20) == 0) out.push_back('\0');
      } else {
        out += pieces[pick(0, static_cast<int>(std::size(pieces)) - 1)];
      }
    }
    return out;
  }
  std::string name() {
    static const char* names[] = {"Common",      "COMMON", "OpenDevice", "opendevice", "SelectDevice",
                                  "SoundCardID", "Other",  "X",          "a b"};
    return names[pick(0, static_cast<int>(std::size(names)) - 1)];
  }
  // None of these has outer blanks, quotes or line breaks, so each must read back exactly as
  // written.
  std::string value() {
    static const char* values[] = {"0", "1", "-1", "7", "0x10", "", "abc", "x=y", "a b"};
    return values[pick(0, static_cast<int>(std::size(values)) - 1)];
  }
  // Both ends are included, hence the size minus one at the callers.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
  std::mt19937 rng_;
};

TEST(ProfileFuzz, GarbageNeverBreaksReadingOrWriting) {
  // No two of these differ only in case, so comparing keys with == further down is enough.
  const std::vector<std::string> keys = {"OpenDevice", "SelectDevice", "SoundCardID", "X"};
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    Garbage g(seed);
    std::string content = g.file();
    // Each write works on the result of the one before, so later steps also meet files that
    // profileUpdate has already changed.
    for (int step = 0; step < 4; ++step) {
      const std::string section = g.name();
      const std::string key = keys[g.pick(0, static_cast<int>(keys.size()) - 1)];
      const std::string value = g.value();
      // What every other key reads before the write.
      std::vector<std::string> before;
      // Eight readings, two sections by four keys, in the order the check after the write walks
      // through them again.
      for (const char* s : {"Common", "Other"})
        for (const std::string& k : keys) before.push_back(profileLookup(content, s, k, "<none>"));

      std::string next = profileUpdate(content, section, key, value);
      ASSERT_EQ(profileLookup(next, section, key, "<none>"), value) << "seed " << seed;

      size_t i = 0;
      for (const char* s : {"Common", "Other"}) {
        for (const std::string& k : keys) {
          // The pair just written is left out. Sections match whatever their case: a write to
          // "COMMON" excuses "Common", while one to "X" excuses nothing and all eight readings
          // must stay the same.
          const bool same =
              (std::string(s).size() == section.size() && strcasecmp(s, section.c_str()) == 0 && k == key);
          if (!same) {
            EXPECT_EQ(profileLookup(next, s, k, "<none>"), before[i]) << "seed " << seed << " " << s << "/" << k;
          }
          // Counts the skipped pair too; otherwise every later key would be compared with its
          // neighbour's old value.
          ++i;
        }
      }
      // Integers read from garbage give a number or the default, never anything else.
      (void)tonvell::parseIniInteger(profileLookup(next, "Common", "SoundCardID", ""));
      content = std::move(next);
    }
  }
}

}  // namespace
