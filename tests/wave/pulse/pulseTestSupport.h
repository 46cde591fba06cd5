// Shared pieces of the sound-server backend tests: asking the test server (pactl) what it sees.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alsaTestSupport.h"
#include "testProcess.h"

// Runs a tool and returns what it wrote to stdout ("" when it could not run).
inline std::string toolOutput(const std::vector<std::string>& argv) {
  testProcess p(argv, testProcess::fromStdout);
  if (!p.running()) return {};
  testPipeReader reader(p.stdoutFd());
  p.wait(10000);
  const auto bytes = reader.finish();
  return std::string(bytes.begin(), bytes.end());
}

inline std::string pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return toolOutput(argv);
}

// Columns of each line of a "pactl list short ..." listing.
inline std::vector<std::vector<std::string>> shortList(const char* what) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(pactl({"list", "short", what}));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    if (!cols.empty()) rows.push_back(cols);
  }
  return rows;
}

// The name of a sink or source by its index in a short listing ("sinks" or "sources"), or "".
inline std::string nameOfIndex(const char* what, const std::string& index) {
  for (const auto& row : shortList(what))
    if (row.size() > 1 && row[0] == index) return row[1];
  return {};
}

// The block of a long "pactl list <what>" listing that starts with "<title> #<index>", or "".
inline std::string listBlock(const char* what, const char* title, uint32_t index) {
  const std::string all = pactl({"list", what});
  const std::string head = std::string(title) + " #" + std::to_string(index) + "\n";
  const size_t at = all.find(head);
  if (at == std::string::npos) return {};
  const size_t end = all.find("\n\n", at);
  return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Polls pred every 20 ms for at most ms; true when it held.
template <class Pred>
bool eventually(Pred pred, int ms) {
  const auto t0 = std::chrono::steady_clock::now();
  while (!pred()) {
    if (msSince(t0) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
