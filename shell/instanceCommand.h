// Commands a later start hands to the running program (`tonvell --toggle` ...), so that a desktop's
// own keyboard shortcuts can switch monitoring without opening the menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonvell {

enum class InstanceCommand { show, toggle, open, close, mute, unmute };

// The word that travels over the one-instance channel ("toggle"), also the option's name without "--".
std::string_view instanceCommandWord(InstanceCommand command);
std::optional<InstanceCommand> instanceCommandFromWord(std::string_view word);

// What is wrong with a command line, for the message in the user's language.
enum class InstanceRequestProblem { none, unknownOption, secondCommand };

// What the command line asks of the program. `command` is `show` for a plain start.
struct InstanceRequest {
  InstanceCommand command = InstanceCommand::show;
  std::string error;  // not empty: the command line is wrong (an unknown option, two commands)
  InstanceRequestProblem problem = InstanceRequestProblem::none;
  std::string wrongArgument;  // the argument the error is about
};

// Reads the options after the program name. Arguments Qt itself takes (-platform, -display ...) have
// been removed by then; anything else that is not one of the commands is an error.
InstanceRequest instanceRequestFromArguments(const std::vector<std::string>& arguments);

}  // namespace tonvell
