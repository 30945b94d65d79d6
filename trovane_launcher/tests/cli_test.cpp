// The command line and environment, run against the built launcher.

#include <gtest/gtest.h>

#include "main/cli.hpp"
#include "platform/platform.hpp"
#include "test_support.hpp"

namespace trovane {
namespace {

using test::ProgramResult;

// The expected output is the target name and exactly one line end, since the rows compare whole
// streams.
const std::string TARGET_LINE = std::string(ARTIFACT_TARGET) + "\n";
// The variable the default data folder derives from.
#ifdef _WIN32
const char* const USER_DATA_VARIABLE = "LOCALAPPDATA";
#else
// On these systems the default folder falls back to `HOME` only when `XDG_DATA_HOME` is unset, so
// the row using this variable sets nothing else.
const char* const USER_DATA_VARIABLE = "HOME";
#endif

// Runs the built launcher with just the variables a row names. The rows with an empty map rely on
// the child not inheriting a data folder variable from the test's own process. `emplace` adds
// `PATH` only if the row has not set one, and changes this function's copy of the map.
ProgramResult launcher(const std::vector<std::string>& args, std::map<std::string, std::string> env) {
    env.emplace("PATH", "/usr/bin:/bin");
    auto result = test::run_program(TROVANE_LAUNCHER_EXE, args, env);
#ifdef _WIN32
    // The C runtime writes text streams with Windows line ends.
    for (std::string* text : {&result.out, &result.err}) {
        // Drops the carriage return and keeps the line feed, so the expected strings can use "\n"
        // on every system. A carriage return with no line feed after it stays and makes the
        // comparison fail.
        for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
    }
#endif
    return result;
}

// One launcher run and the result it must give. Rows are filled by position, so a field added in
// the middle shifts the values after it. `name` becomes part of the test's name and must be
// unique, using only letters, digits and underscores.
struct Row {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string out;
    std::string err;
};

class CommandLine : public ::testing::TestWithParam<Row> {};

// Both streams are compared whole, so an extra warning on either one fails the row. The checks do
// not stop at the first mismatch, which leaves the error text visible when the exit code is wrong.
TEST_P(CommandLine, PrintsAndExitsAsSpecified) {
    const Row& row = GetParam();
    auto result = launcher(row.args, row.env);
    EXPECT_EQ(result.exit_code, row.exit_code);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
}

// Even `--help` needs a data folder, so rows about anything else pass this one to get beyond that
// check.
const std::map<std::string, std::string> DIR{{"TROVANE_LAUNCHER_DIR", "/tmp/trovane-cli-test"}};
// A `std::string` rather than a literal, so that `E + "..."` joins the prefix to each message.
const std::string E = "trovane-launcher: ";

// The rows fix the parsing order. Arguments are taken from left to right and the first decisive
// one ends the run: `--help --bogus` prints the usage with code 0, while `--bogus --help` fails
// with code 2. An option takes the next argument whatever it looks like, so in `--release-url
// --help --install-dir` the URL is `--help` and it is `--install-dir` that lacks a value.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        Row{"help", {"--help"}, DIR, 0, USAGE_TEXT, ""},
        Row{"short_help", {"-h"}, DIR, 0, USAGE_TEXT, ""},
        Row{"print_target", {"--print-target"}, DIR, 0, TARGET_LINE, ""},
        Row{"no_data_folder_even_for_help", {"--help"}, {}, 2, "",
            E + "Could not determine the launcher data folder. Set TROVANE_LAUNCHER_DIR.\n"},
        Row{"no_data_folder_even_for_target", {"--print-target", "--install-dir", "/x"}, {}, 2, "",
            E + "Could not determine the launcher data folder. Set TROVANE_LAUNCHER_DIR.\n"},
        Row{"data_folder_from_the_user", {"--print-target"}, {{USER_DATA_VARIABLE, "/tmp"}}, 0, TARGET_LINE, ""},
        Row{"release_url_without_value", {"--release-url"}, DIR, 2, "", E + "--release-url requires a URL\n"},
        Row{"install_dir_without_value", {"--install-dir"}, DIR, 2, "", E + "--install-dir requires a path\n"},
        Row{"release_url_takes_help_as_value", {"--release-url", "--help", "--install-dir"}, DIR, 2, "",
            E + "--install-dir requires a path\n"},
        Row{"unknown_then_help", {"--bogus", "--help"}, DIR, 2, "", E + "Unknown argument: --bogus\n"},
        Row{"help_then_unknown", {"--help", "--bogus"}, DIR, 0, USAGE_TEXT, ""},
        Row{"equals_form_is_unknown", {"--release-url=http://x/"}, DIR, 2, "",
            E + "Unknown argument: --release-url=http://x/\n"},
        Row{"two_links", {"quendal://open/a", "quendal://open/b"}, DIR, 2, "",
            E + "Only one Quendal link can be opened at a time.\n"},
        Row{"link_then_print_target", {"quendal://open/stream/x", "--print-target"}, DIR, 0, TARGET_LINE, ""},
        Row{"not_a_link", {"quendal://launch/stream/abc"}, DIR, 2, "",
            E + "Unknown argument: quendal://launch/stream/abc\n"},
        Row{"options_after_double_dash_are_links", {"--", "--help"}, DIR, 2, "", E + "Unknown argument: --help\n"},
        Row{"two_links_after_double_dash", {"--", "quendal://open/a", "quendal://open/b"}, DIR, 2, "",
            E + "Only one Quendal link can be opened at a time.\n"},
        // Arguments outside ASCII (Latin accents, CJK) arrive whole, as UTF-8.
        Row{"install_dir_outside_ascii",
            {"--install-dir", "/tmp/J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC", "--print-target"}, DIR, 0,
            TARGET_LINE, ""},
        Row{"link_outside_ascii", {"quendal://open/watch?name=\xE6\x9D\xB1\xE4\xBA\xAC", "--print-target"}, DIR, 0,
            TARGET_LINE, ""},
        Row{"unknown_argument_outside_ascii", {"--J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC"}, DIR, 2, "",
            E + "Unknown argument: --J\xC3\xB6s\xC3\xA9-\xE6\x9D\xB1\xE4\xBA\xAC\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Written out line by line here, so a changed word, blank or line end fails.
TEST(CommandLineText, UsageIsTheseEightLines) {
    const std::string expected =
        "trovane-launcher\n"
        "\n"
        "  --release-url URL   Initial custom release folder URL\n"
        "  --install-dir PATH  Override installation folder\n"
        "  --print-target      Print this launcher's artifact target\n"
        "\n"
        "The release channel can be selected in the UI (default: staging).\n"
        "Environment: TROVANE_RELEASE_URL, TROVANE_LAUNCHER_DIR\n";
    EXPECT_EQ(std::string(USAGE_TEXT), expected);
    // Pinning the length as well means that changing the usage text and the copy above together
    // still fails when the size differs, until this number is updated too.
    EXPECT_EQ(expected.size(), 307u);
}

// The configuration the window would receive, read in-process.
LauncherConfig config_for(const std::vector<std::string>& args) {
    // Parses inside the test process, so the result depends on this process's environment; callers
    // set the variables they rely on first.
    auto startup = parse_startup(args);
    EXPECT_TRUE(std::holds_alternative<LauncherConfig>(startup));
    // The check above does not stop the function. If parsing gave another alternative, `std::get`
    // throws and the test fails here instead of going on with a made-up configuration.
    return std::get<LauncherConfig>(startup);
}

TEST(CommandLineConfig, EnvironmentFirstThenTheLastOptionWins) {
    test::ScopedEnv dir("TROVANE_LAUNCHER_DIR", "/data/launcher");
    {
        // With the variable unset, the built-in staging URL applies.
        test::ScopedEnv url("TROVANE_RELEASE_URL", std::nullopt);
        auto config = config_for({});
        EXPECT_EQ(config.release_url, "https://staging-releases.trovane.example/native-releases");
        EXPECT_EQ(config.install_dir, "/data/launcher");
        EXPECT_EQ(config.target, ARTIFACT_TARGET);
        EXPECT_FALSE(config.link);
    }
    {
        // An empty value counts as set: it gives an empty URL, not the default.
        test::ScopedEnv url("TROVANE_RELEASE_URL", "");
        EXPECT_EQ(config_for({}).release_url, "");
    }
#ifndef _WIN32
    // (Windows keeps the environment as UTF-16, which has no such bytes.)
    {
        // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this value is passed over as if the
        // variable were unset.
        test::ScopedEnv url("TROVANE_RELEASE_URL", "\xff\xfe not unicode");
        EXPECT_EQ(config_for({}).release_url, "https://staging-releases.trovane.example/native-releases");
    }
#endif
    // `--release-url` is given twice and the later value wins, even though it looks like an
    // option. The relative install folder replaces the one from the environment and is kept as
    // written.
    auto config = config_for({"--release-url", "http://a/", "--install-dir", "rel/dir", "--release-url",
                              "--help", "quendal://open/stream/abc"});
    EXPECT_EQ(config.release_url, "--help");
    EXPECT_EQ(config.install_dir, "rel/dir");
    // The path form `open/stream/abc` is rewritten to the query form, so later code sees one
    // spelling of a stream link.
    EXPECT_EQ(config.link, "quendal://open/?stream=abc");
}

#ifdef _WIN32
TEST(CommandLineConfig, DataFolderUnderLocalAppData) {
    test::ScopedEnv dir("TROVANE_LAUNCHER_DIR", std::nullopt);
    test::ScopedEnv data("LOCALAPPDATA", "C:\\Users\\player\\AppData\\Local");
    // Compared as paths, so the kind of separator used in the joined folder does not matter.
    EXPECT_EQ(std::filesystem::path(config_for({}).install_dir),
              std::filesystem::path("C:\\Users\\player\\AppData\\Local") / "TrovaneLauncher");
}
#else
TEST(CommandLineConfig, DataFolderFromTheUsersDataHome) {
    test::ScopedEnv dir("TROVANE_LAUNCHER_DIR", std::nullopt);
    test::ScopedEnv data("XDG_DATA_HOME", "/home/player/.data");
    EXPECT_EQ(config_for({}).install_dir, "/home/player/.data/TrovaneLauncher");
    // The same variable is now removed while `data` is still alive, which brings the `HOME`
    // fallback into play. Locals are destroyed in reverse order, so this guard ends before `data`
    // does.
    test::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    test::ScopedEnv home("HOME", "/home/player");
    EXPECT_EQ(config_for({}).install_dir, "/home/player/.local/share/TrovaneLauncher");
}
#endif

#ifdef _WIN32
// The arguments come from the wide command line, each converted to UTF-8 once; one
// that is not Unicode (an unpaired surrogate, which a command line can hold) is
// refused, and the launcher says so instead of ending on an exception.
TEST(CommandLineArguments, ReadFromTheWideCommandLine) {
    // The program name is left out of the result, and the quotes keep the folder with a space as
    // one argument. The last character is a surrogate pair in UTF-16 and must come out as the four
    // bytes F0 9F 98 80.
    auto args = platform::arguments_from_command_line(
        L"launcher.exe --install-dir \"C:\\J\u00f6s\u00e9 \u6771\u4eac\" -- quendal://open/x?\U0001F600");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{"--install-dir", "C:\\J\xC3\xB6s\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC", "--",
                                               "quendal://open/x?\xF0\x9F\x98\x80"}));
    // A command line with no arguments is a success with an empty list, distinct from the refusals
    // below.
    EXPECT_EQ(platform::arguments_from_command_line(L"launcher.exe"), std::vector<std::string>{});
    // Covers a high surrogate followed by an ordinary character, a low surrogate alone, and a high
    // surrogate at the end of the line.
    for (const wchar_t* line :
         {L"launcher.exe --install-dir C:\\\xD800x", L"launcher.exe \xDC00", L"launcher.exe a \xD83D"}) {
        EXPECT_FALSE(platform::arguments_from_command_line(line));
    }
}
#endif

TEST(CommandLineConfig, ALinkAfterDoubleDash) {
    test::ScopedEnv dir("TROVANE_LAUNCHER_DIR", "/x");
    // A link that is not a stream link passes through unchanged, and the double dash itself is not
    // taken for the link.
    EXPECT_EQ(config_for({"--", "quendal://open/watch?x=1"}).link, "quendal://open/watch?x=1");
}

}  // namespace
}  // namespace trovane
