/*
 * Maps the one-instance commands to their words and back through one table, and turns a start's
 * arguments into a single request. The parser strips the leading "--" and looks the rest up in
 * that table, so a word added there becomes an option as well. It stops at the first wrong
 * argument and names it in the request.
 */
#include "instanceCommand.h"

#include <array>
#include <utility>

namespace tonvell {
namespace {

constexpr std::array<std::pair<InstanceCommand, std::string_view>, 6> kWords{{
    {InstanceCommand::show, "show"},
    {InstanceCommand::toggle, "toggle"},
    {InstanceCommand::open, "open"},
    {InstanceCommand::close, "close"},
    {InstanceCommand::mute, "mute"},
    {InstanceCommand::unmute, "unmute"},
}};

}  // namespace

std::string_view instanceCommandWord(InstanceCommand command) {
  for (const auto& [c, word] : kWords)
    if (c == command) return word;
  return "show";
}

std::optional<InstanceCommand> instanceCommandFromWord(std::string_view word) {
  for (const auto& [c, w] : kWords)
    if (w == word) return c;
  return std::nullopt;
}

InstanceRequest instanceRequestFromArguments(const std::vector<std::string>& arguments) {
  InstanceRequest request;
  bool given = false;
  for (const std::string& a : arguments) {
    const std::optional<InstanceCommand> c =
        a.rfind("--", 0) == 0 ? instanceCommandFromWord(std::string_view(a).substr(2)) : std::nullopt;
    // "--show" is what a plain start does already: not an option of its own.
    if (!c || *c == InstanceCommand::show) {
      request.error = "unknown option: " + a;
      request.problem = InstanceRequestProblem::unknownOption;
      request.wrongArgument = a;
      return request;
    }
    // Repeating a command is accepted: "--mute --mute" asks for mute, while "--mute --open" fails
    // with "--open" as the wrong argument.
    if (given && *c != request.command) {
      request.error = "one command at a time: " + a;
      request.problem = InstanceRequestProblem::secondCommand;
      request.wrongArgument = a;
      return request;
    }
    request.command = *c;
    given = true;
  }
  return request;
}

}  // namespace tonvell
