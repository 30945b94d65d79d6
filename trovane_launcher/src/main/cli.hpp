#pragma once
// Start-up: environment and command line.

#include <string>
#include <variant>
#include <vector>

#include "common/config.hpp"

namespace trovane {

struct PrintAndExit {
    std::string text;  // written to standard output; exit code 0
};
struct StartupError {
    std::string message;  // written to standard error after "trovane-launcher: "; exit code 2
};

using Startup = std::variant<LauncherConfig, PrintAndExit, StartupError>;

extern const char* const USAGE_TEXT;

// Reads the environment, then the arguments after the program name.
Startup parse_startup(const std::vector<std::string>& args);

std::string missing_release_url_value();
std::string missing_install_dir_value();
std::string argument_not_unicode();

// The program's main function: exit code 0 after usage, the target print or the
// window's end; 2 after a start-up error.
int run_launcher(const std::vector<std::string>& args);
// The same from main's own arguments, which are read as platform::program_arguments
// reads them (on Windows, again from the wide command line).
int run_launcher(int argc, char** argv);

}  // namespace trovane
