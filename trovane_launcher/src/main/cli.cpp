// Start-up: where releases come from, where the installation lives, and the
// command line.

#include "main/cli.hpp"

#include <cstdio>
#include <iostream>
#include <optional>

#include "common/settings.hpp"
#include "main/app.hpp"
#include "main/links.hpp"
#include "platform/platform.hpp"
#include "updater/install_dir.hpp"

namespace trovane {

const char* const USAGE_TEXT =
    "trovane-launcher\n"
    "\n"
    "  --release-url URL   Initial custom release folder URL\n"
    "  --install-dir PATH  Override installation folder\n"
    "  --print-target      Print this launcher's artifact target\n"
    "\n"
    "The release channel can be selected in the UI (default: staging).\n"
    "Environment: TROVANE_RELEASE_URL, TROVANE_LAUNCHER_DIR\n";

std::string missing_release_url_value() { return "--release-url requires a URL"; }
std::string missing_install_dir_value() { return "--install-dir requires a path"; }

// Options are applied as they are met, so a repeated --release-url or --install-dir keeps its last
// value and overrides the environment. The first usage request, target print or error ends
// parsing: "--print-target --help" prints just the target.
Startup parse_startup(const std::vector<std::string>& args) {
    LauncherConfig config;
    config.release_url = platform::env_utf8("TROVANE_RELEASE_URL").value_or(DEFAULT_RELEASE_URL);

    // A folder from the environment is used as it stands, while the platform's data folder gets
    // DATA_FOLDER_NAME added.
    if (auto dir = platform::env_path("TROVANE_LAUNCHER_DIR")) {
        config.install_dir = *dir;
    } else if (auto local = platform::local_data_dir()) {
        config.install_dir = *local / DATA_FOLDER_NAME;
    } else {
        return StartupError{"Could not determine the launcher data folder. Set TROVANE_LAUNCHER_DIR."};
    }

    // Handles an argument that is no known option. The parse comes first, so a second argument
    // that is not a link is reported as unknown, not as one link too many.
    auto take_link = [&](const std::string& arg) -> std::optional<StartupError> {
        auto link = parse_link(arg);
        if (!link) return StartupError{"Unknown argument: " + arg};
        if (config.link) return StartupError{"Only one Quendal link can be opened at a time."};
        config.link = std::move(link);
        return std::nullopt;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return PrintAndExit{USAGE_TEXT};
        if (arg == "--print-target") return PrintAndExit{std::string(config.target) + "\n"};
        if (arg == "--release-url") {
            // The bound is checked before the index moves, so args[++i] stays in range. The next
            // argument is the value whatever it looks like: "--release-url --help" sets the URL to
            // "--help".
            if (i + 1 >= args.size()) return StartupError{missing_release_url_value()};
            config.release_url = args[++i];
        } else if (arg == "--install-dir") {
            if (i + 1 >= args.size()) return StartupError{missing_install_dir_value()};
            config.install_dir = path_from_utf8(args[++i]);
        } else if (arg == "--") {
            // Everything after "--" is a link (the registered link handler passes it so).
            for (++i; i < args.size(); ++i) {
                // This loop moves the outer index to the end, so the outer loop stops as well.
                // Options are not recognised here: "--help" after "--" goes to take_link.
                if (auto err = take_link(args[i])) return *err;
            }
        } else if (auto err = take_link(arg)) {
            return *err;
        }
    }
    return config;
}

namespace {

// Returns the exit code, so both run_launcher overloads can end with this call.
int report_startup_error(const StartupError& error) {
    std::string line = "trovane-launcher: " + error.message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 2;
}

}  // namespace

std::string argument_not_unicode() { return "An argument on the command line is not valid Unicode."; }

int run_launcher(const std::vector<std::string>& args) {
    auto startup = parse_startup(args);
    if (auto* print = std::get_if<PrintAndExit>(&startup)) {
        std::fwrite(print->text.data(), 1, print->text.size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (auto* error = std::get_if<StartupError>(&startup)) return report_startup_error(*error);
    // The other two alternatives have returned above, so the variant holds the configuration here.
    run_launcher_window(std::get<LauncherConfig>(std::move(startup)));
    return 0;
}

int run_launcher(int argc, char** argv) {
    auto args = platform::program_arguments(argc, argv);
    // Arguments that cannot be read end the program here, before parse_startup looks at the
    // environment.
    if (!args) return report_startup_error(StartupError{argument_not_unicode()});
    return run_launcher(*args);
}

}  // namespace trovane
