// File dialog filters, result buffers and, on Linux, the dialog program run as a child
// process (a stand-in script here; the real one in zenity_test).

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using namespace quarn_shell_tarnwick;

// Checks the pure text steps of the file dialogs first: cleaning extensions, building filters,
// splitting result buffers and converting between UTF-8 and UTF-16. Where zenity is the dialog, it
// goes on to the argument list and to run_dialog_program, which starts a real child process and
// turns its output lines into paths. The Script helper supplies that child, so exit codes, signals
// and odd characters are exercised without opening a window.
TEST(FileDialog, UsableExtensions) {
    const FileDialogFilter f{"Accepted files", {"png", ".jpg", "", ".", "we ird", "a;b", "*", "x/y", "png", "tar.gz"}};
    // A leading dot is dropped, the second "png" is a duplicate, and entries that are empty or
    // hold a space, semicolon, star or slash are left out. The inner dot of "tar.gz" stays.
    EXPECT_EQ(usable_extensions(f), (std::vector<std::string>{"png", "jpg", "tar.gz"}));
}

TEST(FileDialog, Win32FilterAndResultBuffers) {
    const std::u16string filter = win32_filter({"Accepted files", {"png", "jpg"}});
    // The explicit length keeps the embedded nulls: 14 + 1 for the name, 11 + 1 for the patterns
    // and 1 for the closing null make 28.
    EXPECT_EQ(filter, std::u16string(u"Accepted files\0*.png;*.jpg\0\0", 28));
    // "*" is not a usable extension, so no pattern is left and the filter falls back to matching
    // all files.
    EXPECT_EQ(win32_filter({"Any", {"*"}}), std::u16string(u"Any\0*.*\0\0", 9));

    const std::u16string one(u"C:\\d\\caf\u00E9.png\0\0", 16);
    EXPECT_EQ(win32_selected_paths(one.data(), one.size()), (std::vector<std::string>{"C:\\d\\caf\xC3\xA9.png"}));
    // With several files the buffer holds the folder once, then bare names, and an empty string
    // ends the list. Each name must be joined to the folder.
    const std::u16string many(u"C:\\d\0a.png\0b.jpg\0\0", 18);
    EXPECT_EQ(win32_selected_paths(many.data(), many.size()),
              (std::vector<std::string>{"C:\\d\\a.png", "C:\\d\\b.jpg"}));
    // A drive root already ends in a backslash, so joining must not add a second one.
    const std::u16string root(u"C:\\\0a.png\0b.png\0\0", 17);
    EXPECT_EQ(win32_selected_paths(root.data(), root.size())[0], "C:\\a.png");
    const std::u16string none(u"\0\0", 2);
    EXPECT_TRUE(win32_selected_paths(none.data(), none.size()).empty());
}

TEST(FileDialog, Utf16RoundTrip) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8_to_utf16(text), std::u16string(u"a\u00E9\u20AC\U0001F600"));
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    // A three-byte character cut after two bytes gives one replacement character for each leftover
    // byte.
    EXPECT_EQ(utf8_to_utf16("\xE2\x82"), std::u16string(u"\uFFFD\uFFFD"));
}

// zenity is the Linux dialog: Windows opens the common file dialog instead.
#ifndef _WIN32

TEST(FileDialog, ZenityArguments) {
    EXPECT_EQ(zenity_arguments(false, std::nullopt), (std::vector<std::string>{"--file-selection"}));
    // "png" is matched in lower and upper case, while "JPG" is already upper case and appears
    // once.
    EXPECT_EQ(zenity_arguments(true, FileDialogFilter{"Accepted files", {"png", ".JPG"}}),
              (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                        "--file-filter=Accepted files | *.png *.PNG *.JPG"}));
    // The bar ends the name; a filter with nothing to match is left out.
    EXPECT_EQ(zenity_arguments(false, FileDialogFilter{"a|b", {"txt"}}).back(), "--file-filter=a b | *.txt *.TXT");
    EXPECT_EQ(zenity_arguments(false, FileDialogFilter{"Nothing", {"*"}}).size(), 1u);
}

// A stand-in dialog program: a shell script in a fresh folder of its own.
struct Script {
    std::filesystem::path dir;
    std::filesystem::path path;
    explicit Script(const std::string& body) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-dialog-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
        dir = pattern;
        path = dir / "dialog";
        // The temporary stream closes at the end of this statement, so the script is fully written
        // before it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    ~Script() { std::filesystem::remove_all(dir); }
};

TEST(FileDialog, ChildProcessOutputBecomesThePaths) {
    Script s("printf '/tmp/a b.png\\n/tmp/c|d.jpg\\n'");
    const auto paths = run_dialog_program({s.path.string(), "--file-selection"});
    ASSERT_TRUE(paths);
    // Only newlines separate paths, so the space and the bar survive, and the final newline adds
    // no empty path.
    EXPECT_EQ(*paths, (std::vector<std::string>{"/tmp/a b.png", "/tmp/c|d.jpg"}));
}

TEST(FileDialog, CancelAndFailureGiveNothing) {
    Script cancel("exit 1");
    EXPECT_FALSE(run_dialog_program({cancel.path.string()}));
    Script killed("kill -9 $$");
    EXPECT_FALSE(run_dialog_program({killed.path.string()}));
    EXPECT_FALSE(run_dialog_program({(cancel.dir / "missing").string()}));
    EXPECT_FALSE(run_dialog_program({}));
    Script empty("exit 0");
    // A clean exit without output is a result holding no paths, unlike the cases above, which give
    // no result at all.
    EXPECT_EQ(run_dialog_program({empty.path.string()}), std::vector<std::string>{});
}

TEST(FileDialog, ArgumentsReachTheProgramAsTheyAre) {
    // No shell sits between: quotes, $() and ; arrive as plain characters.
    Script echo("for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    const std::vector<std::string> args = zenity_arguments(false, FileDialogFilter{"$(touch pwned); 'x'", {"png"}});
    std::vector<std::string> argv{echo.path.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    int pid = 0;
    // The callback receives the child's process id.
    const auto out = run_dialog_program(argv, [&](int p) { pid = p; });
    ASSERT_TRUE(out);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(*out, args);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(echo.dir / "pwned"));
}

#endif

}  // namespace
