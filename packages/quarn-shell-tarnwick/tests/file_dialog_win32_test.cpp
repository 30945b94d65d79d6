// The common open dialog under Wine, answered through its window messages as a user
// would answer it: a typed file name and OK, two quoted names, or Cancel.

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <gtest/gtest.h>

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace quarn_shell_tarnwick;
namespace fs = std::filesystem;

// The visible dialog window of this process, waiting up to a minute for it.
HWND find_dialog() {
    // The steady clock keeps the deadline right even if the system time is changed during the
    // wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        HWND found = nullptr;
        EnumWindows(
            [](HWND w, LPARAM out) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t cls[64] = {};
                GetClassNameW(w, cls, 64);
                // "#32770" is the window class Windows gives to dialog boxes. The process check
                // keeps out dialogs that belong to other programs.
                if (pid == GetCurrentProcessId() && IsWindowVisible(w) && std::wstring(cls) == L"#32770") {
                    *reinterpret_cast<HWND*>(out) = w;
                    // Returning FALSE ends the enumeration, so the first match is the one kept.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found) return found;
        Sleep(100);
    }
    // The callers assert on this null, so a dialog that never opens is reported as a test failure.
    return nullptr;
}

// The file-name box of the dialog (a combo box on the explorer-style dialog).
HWND name_box(HWND dialog) {
    HWND box = GetDlgItem(dialog, cmb13);
    return box ? box : GetDlgItem(dialog, edt1);
}

std::wstring combo_text(HWND combo, int index) {
    const LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    if (n == CB_ERR) return {};
    // The reported length leaves out the terminator, but CB_GETLBTEXT writes one, so the buffer
    // needs one more element until the resize below trims it.
    std::wstring s(static_cast<std::size_t>(n) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<std::size_t>(n));
    return s;
}

struct Folder {
    fs::path dir;
    Folder() {
        // A folder of this process's own: another test run can share the temporary folder.
        dir = fs::temp_directory_path() / ("quarn-dialog-test-" + std::to_string(GetCurrentProcessId()));
        // Process ids are reused, so a folder left by an earlier run could have this name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"a.png", "b.png", "c.txt"}) std::ofstream(dir / name) << "x";
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

bool same_file(const std::string& got, const fs::path& want) {
    std::error_code ec;
    // Compares the files themselves, so a different spelling of the same path still matches. An
    // error, such as a path that does not exist, counts as not the same.
    return fs::equivalent(fs::u8path(got), want, ec);
}

TEST(Win32FileDialog, TypedNameIsChosenWithTheOneFilter) {
    Folder folder;
    const fs::path cwd = fs::current_path();
    // open_file_dialog does not return until the dialog is answered, so it runs on its own thread
    // while this one plays the user.
    auto result = std::async(std::launch::async, [] {
        return open_file_dialog(false, FileDialogFilter{"Accepted files", {"png", "jpg"}});
    });
    HWND dialog = find_dialog();
    ASSERT_NE(dialog, nullptr);
    HWND filters = GetDlgItem(dialog, cmb1);
    ASSERT_NE(filters, nullptr);
    // The given filter must be the only entry, with no extra one for all files.
    EXPECT_EQ(SendMessageW(filters, CB_GETCOUNT, 0, 0), 1);
    // rfind with position 0 is a prefix test, so the entry may carry more text after the name.
    EXPECT_EQ(combo_text(filters, 0).rfind(L"Accepted files", 0), 0u);
    SetWindowTextW(name_box(dialog), (folder.dir / "a.png").wstring().c_str());
    // Posting only queues the click and returns at once. The low word of the parameter is the
    // button's id and the high word the notification code, as in a real click.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    // The bounded wait comes before get(), which would otherwise block without limit if the dialog
    // stayed open.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::vector<std::string> paths = result.get();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(same_file(paths[0], folder.dir / "a.png")) << paths[0];
    EXPECT_EQ(fs::current_path(), cwd);  // the dialog leaves the working folder alone
}

TEST(Win32FileDialog, SeveralNamesWhenMultipleIsAsked) {
    Folder folder;
    const fs::path cwd = fs::current_path();
    fs::current_path(folder.dir);  // the dialog opens in the working folder
    auto result = std::async(std::launch::async, [] { return open_file_dialog(true, std::nullopt); });
    HWND dialog = find_dialog();
    ASSERT_NE(dialog, nullptr);
    // Quotes around each name let one line of the box carry several files. The names have no
    // folder, so they resolve in the one the dialog shows.
    SetWindowTextW(name_box(dialog), L"\"a.png\" \"b.png\"");
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::vector<std::string> paths = result.get();
    // Restored before the assertions, since a failing ASSERT leaves the test at once, and before
    // Folder's destructor removes the directory, which Windows refuses for a working folder.
    fs::current_path(cwd);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(same_file(paths[0], folder.dir / "a.png")) << paths[0];
    EXPECT_TRUE(same_file(paths[1], folder.dir / "b.png")) << paths[1];
}

TEST(Win32FileDialog, CancelGivesNoPaths) {
    auto result = std::async(std::launch::async, [] { return open_file_dialog(false, std::nullopt); });
    HWND dialog = find_dialog();
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Cancel is reported as an empty list, not as an error.
    EXPECT_TRUE(result.get().empty());
}

}  // namespace
