/*
 * Turns the argument list of tonvell-loop into a LoopOptions, or into the first error in words,
 * and escapes text for the terminal. parseLoopOptions brings each argument to a long name plus an
 * optional value, then looks the name up among the value setters and, failing that, among the
 * flags. Short names go through their long ones, so both spellings share one path. Options apply
 * in order, so a later one overwrites an earlier one that sets the same field.
 */
#include "loopOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace tonvell {
namespace {

// The value quoted for a message, escaped.
std::string quoted(const std::string& text) { return "'" + printableArgument(text) + "'"; }

// The whole text must be the number: from_chars stops at the first other character, so "12x" ends
// early and fails. For an unsigned type it takes no sign, and a number over 32 bits comes back as
// an error in ec. A failed call may still have stored something (12 here), so callers pass a
// local.
bool parseUnsigned(const std::string& text, uint32_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// from_chars reads "inf" and "nan" as numbers, hence the isfinite check. Zero is refused because
// LoopOptions uses it for running until stopped; "1.5" and "2e3" pass.
bool parseSeconds(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value) && value > 0;
}

using ValueSetter = std::function<std::string(LoopOptions&, const std::string&)>;

// Options that take a value, by long and short name.
const std::map<std::string, ValueSetter>& valueOptions() {
  // Built on the first call and shared by later ones. A setter checks its value before storing it,
  // and returns either an empty string or the error text with the option left as it was.
  static const std::map<std::string, ValueSetter> options = {
      {"device",
       [](LoopOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "--device needs a card number or name";
         o.device = v;
         return {};
       }},
      {"input",
       [](LoopOptions& o, const std::string& v) -> std::string {
         if (v == "mic" || v == "microphone")
           o.input = LoopInput::microphone;
         else if (v == "line")
           o.input = LoopInput::line;
         else
           return "--input takes mic or line, not " + quoted(v);
         return {};
       }},
      {"volume",
       [](LoopOptions& o, const std::string& v) -> std::string {
         // One trailing percent sign is optional: "80%" and "80" both give 80. A lone "%" leaves
         // no digits and fails, as does "80%%".
         std::string digits = v;
         if (!digits.empty() && digits.back() == '%') digits.pop_back();
         uint32_t percent = 0;
         if (!parseUnsigned(digits, percent) || percent > 100)
           return "--volume takes a percentage from 0 to 100, not " + quoted(v);
         o.volumePercent = percent;
         return {};
       }},
      {"latency",
       [](LoopOptions& o, const std::string& v) -> std::string {
         if (v == "standard")
           o.latency = LatencyMode::standard;
         else if (v == "low")
           o.latency = LatencyMode::low;
         else if (v == "lowest")
           o.latency = LatencyMode::lowest;
         else
           return "--latency takes standard, low or lowest, not " + quoted(v);
         return {};
       }},
      {"rate",
       [](LoopOptions& o, const std::string& v) -> std::string {
         uint32_t rate = 0;
         // 0 skips the range check because it stands for the device's own rate; 7999 and 192001
         // are refused.
         if (!parseUnsigned(v, rate) || (rate != 0 && (rate < 8000 || rate > 192000)))
           return "--rate takes samples per second from 8000 to 192000, or 0 for the device's own rate, not " +
                  quoted(v);
         o.sampleRate = rate;
         return {};
       }},
      {"time",
       [](LoopOptions& o, const std::string& v) -> std::string {
         double seconds = 0;
         if (!parseSeconds(v, seconds)) return "--time takes a number of seconds above 0, not " + quoted(v);
         o.seconds = seconds;
         return {};
       }},
  };
  return options;
}

// Each long name here must be known to valueOptions or applyFlag, or the short form ends as an
// unknown option.
const std::map<char, std::string> kShortNames = {{'d', "device"},      {'i', "input"}, {'v', "volume"}, {'t', "time"},
                                                 {'l', "low-latency"}, {'q', "quiet"}, {'s', "status"}, {'h', "help"}};

// Options without a value; false when `name` is none of them.
bool applyFlag(LoopOptions& o, const std::string& name) {
  // Some options share a field, so the last one wins: "--status --quiet" ends as never,
  // "--latency=lowest -l" as low.
  if (name == "low-latency")
    o.latency = LatencyMode::low;
  else if (name == "no-feedback-guard")
    o.feedbackGuard = false;
  else if (name == "status")
    o.status = StatusLines::always;
  else if (name == "quiet")
    o.status = StatusLines::never;
  else if (name == "list")
    o.listCards = true;
  else if (name == "help")
    o.help = true;
  else if (name == "version")
    o.version = true;
  else
    return false;
  return true;
}

}  // namespace

LoopOptionsResult parseLoopOptions(const std::vector<std::string>& arguments) {
  LoopOptionsResult result;
  LoopOptions& o = result.options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    std::string name;
    std::string value;
    bool hasValue = false;
    // A bare "--" is refused, and so are bundled short options such as "-lq" and attached values
    // such as "-v50": a short option is exactly two characters.
    if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
      name = arg.substr(2);
      // Only the first '=' splits, so "--device=a=b" gives the value "a=b". "--device=" has an
      // empty value and does not take the next argument in its place.
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
      }
    } else if (arg.size() == 2 && arg[0] == '-' && kShortNames.count(arg[1]) != 0) {
      name = kShortNames.at(arg[1]);
    } else {
      result.error = "unexpected argument " + quoted(arg);
      return result;
    }
    const auto setter = valueOptions().find(name);
    if (setter != valueOptions().end()) {
      if (!hasValue) {
        if (i + 1 >= arguments.size()) {
          result.error = "--" + printableArgument(name) + " needs a value";
          return result;
        }
        // The next argument is taken as it is, even with a leading dash: "--device --list" sets
        // the device to "--list". Advancing i keeps the loop from parsing it again as an option.
        value = arguments[++i];
      }
      result.error = setter->second(o, value);
      if (!result.error.empty()) return result;
    } else if (hasValue) {
      // The flag is tried on a throwaway object just to learn whether the name exists: "--quiet=1"
      // is told that it takes no value, "--foo=1" that it is unknown.
      LoopOptions scratch;
      result.error = applyFlag(scratch, name) ? "--" + name + " takes no value" : "unknown option " + quoted(arg);
      return result;
    } else if (!applyFlag(o, name)) {
      result.error = "unknown option " + quoted(arg);
      return result;
    }
  }
  return result;
}

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are not one.
size_t utf8SequenceAt(const std::string& text, size_t i) {
  // char may be signed; without the cast, bytes from 0x80 up could compare as negative numbers.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  // The length test must come before the reads at i + k: a sequence cut off by the end of the text
  // counts as malformed.
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // The second byte settles the remaining cases: U+D800 would be ED A0 80, and 0xA0 is above 0x9F,
  // so it is refused.
  const unsigned char second = byte(i + 1);
  // Overlong forms, surrogates and code points past U+10FFFF are no characters.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

void appendHex(std::string& out, const char* prefix, unsigned char value) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[value >> 4];
  out += kHex[value & 15];
}

}  // namespace

// Each branch advances i by what it consumed. A malformed byte counts as one, so decoding resumes
// right after it: C3 41 becomes "\xc3" followed by "A".
std::string printableArgument(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = utf8SequenceAt(text, i);
      if (length == 0) {
        appendHex(out, "\\x", c);  // a stray byte: an 8-bit terminal may take it as a command
        ++i;
      } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        appendHex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));  // C1 control
        i += 2;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      // Doubling keeps a typed backslash and n apart from a real line break: the first prints as
      // "\\n", the second as "\n".
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0x1B:
        out += "\\e";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          appendHex(out, "\\x", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out;
}

// The option names and defaults are plain text here, not built from the tables above, so a change
// there needs one here.
std::string loopUsage() {
  return "Usage: tonvell-loop [OPTION]...\n"
         "Plays what a sound card records on its output at once, until stopped (Ctrl+C, SIGTERM).\n"
         "With no options the system's default input goes to the default output.\n"
         "\n"
         "  -d, --device=CARD    card number (0, 1, ...), card name (or part of it) or 'default'\n"
         "  -i, --input=SOURCE   switch the card's recording input to 'mic' or 'line' first\n"
         "  -l, --low-latency    10 ms chunks instead of 40 ms: less delay, more wake-ups\n"
         "      --latency=MODE   'standard' (40 ms chunks), 'low' (10 ms, as --low-latency) or\n"
         "                       'lowest' (the sound server's own period, PipeWire's quantum,\n"
         "                       else 5 ms; at the device's own rate)\n"
         "      --rate=HZ        samples per second: 22050 (default), 44100, 48000 ..., or 0 for\n"
         "                       the device's own rate (nothing converted on the way)\n"
         "  -v, --volume=PERCENT monitor volume, 0 to 100 (default 100: samples unchanged);\n"
         "                       the system volume is not touched\n"
         "      --no-feedback-guard\n"
         "                       keep playing when the input stays at full scale for a second\n"
         "                       (by default the monitor is muted then: that is feedback)\n"
         "  -t, --time=SECONDS   stop after this time (default: run until stopped)\n"
         "  -s, --status         print the status line every second even when not on a terminal\n"
         "  -q, --quiet          no status lines; the summary at the end is still printed\n"
         "      --list           list the sound cards with their numbers and end\n"
         "  -h, --help           show this help and end\n"
         "      --version        show the version and end\n"
         "\n"
         "The status line shows the input level in dBFS, the delay through the program, the\n"
         "playback dropouts (the output ran dry), the catch-ups (input dropped to keep the\n"
         "delay short) and the repeats (a few ms played twice to keep the output fed).\n"
         "\n"
         "Exit status: 0 when stopped by a signal or at the end of --time; 1 when a device\n"
         "cannot be opened or fails; 2 for a bad command line or an unknown card.\n";
}

}  // namespace tonvell
