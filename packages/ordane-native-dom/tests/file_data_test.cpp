// Files chosen in file inputs: names, content types, sizes, times and contents, read
// from real files in a private temporary folder.
#include <ordane_native_dom/mounted.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace ordane_native_dom {
namespace {

namespace fs = std::filesystem;
using Bytes = NativeFileData::Bytes;

class FileData : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ordane-files-XXXXXX").string();
#ifdef _WIN32
        dir_ = fs::temp_directory_path() / ("ordane-files-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(dir_);
#else
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
#endif
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Sets a file's modification time. The C runtime of the Windows build sets whole
    // seconds only and nothing before 1970, so there the system call sets it.
    static void set_write_time(const fs::path& p, std::chrono::sys_time<std::chrono::nanoseconds> when) {
#ifdef _WIN32
        std::int64_t ticks = when.time_since_epoch().count() / 100 + 116444736000000000ll;
        HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME ft;
        ft.dwLowDateTime = DWORD(std::uint64_t(ticks) & 0xffffffffu);
        ft.dwHighDateTime = DWORD(std::uint64_t(ticks) >> 32);
        EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
        CloseHandle(h);
#else
        fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
#endif
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    fs::path dir_;
};

TEST(FileContentType, ByLowerCasedExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"Report.PDF", "application/pdf"},
        {"archive.tar.gz", "application/octet-stream"},
        {"archive.ZIP", "application/zip"},
        {"README", "application/octet-stream"},
        {".png", "application/octet-stream"},  // a hidden file without extension
        {"trailing.", "application/octet-stream"},
        {"photo.JpEg", "image/jpeg"},
        {"photo.jpg", "image/jpeg"},
        {"a.png", "image/png"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"icon.Svg", "image/svg+xml"},
        {"notes.txt", "text/plain"},
        {"table.csv", "text/csv"},
        {"data.json", "application/json"},
        {"dir.png/file", "application/octet-stream"},
        {"bad.p\xffg", "application/octet-stream"},
        {"\xff\xfe.png", "image/png"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(NativeFileData(fs::path("/some") / name).content_type(), type) << name;
}

// A path from its UTF-8 text (POSIX paths are bytes; Windows paths are UTF-16).
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

TEST(FileName, LastComponentWithInvalidBytesReplaced) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/Report.PDF", "Report.PDF"},
        {"relative/caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"/", ""},
        {"/home/u/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(NativeFileData(utf8_path(path)).name(), name) << path;
#ifndef _WIN32
    // Only POSIX paths can hold bytes that are not UTF-8.
    EXPECT_EQ(NativeFileData(fs::path("/home/u/bad\xff.txt")).name(), "bad\xef\xbf\xbd.txt");
#else
    // Windows names are UTF-16 and may hold an unpaired surrogate.
    EXPECT_EQ(NativeFileData(fs::path(L"C:\\u\\bad\xD800.txt")).name(), "bad\xef\xbf\xbd.txt");
#endif
}

TEST_F(FileData, SizeTimeAndContentsOfARealFile) {
    fs::path p = write("notes.txt", "hello\n");
    NativeFileData f(p);
    EXPECT_EQ(f.size(), 6u);
    EXPECT_EQ(f.path(), p);

    using namespace std::chrono;
    auto when = sys_days{year{2020} / 1 / 2} + hours{3} + minutes{4} + seconds{5} + milliseconds{678} + microseconds{999};
    set_write_time(p, time_point_cast<nanoseconds>(when));
    EXPECT_EQ(f.last_modified(), 1577934245678u);

    auto bytes = f.read_bytes().get();
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), (Bytes{'h', 'e', 'l', 'l', 'o', '\n'}));
    EXPECT_EQ(f.read_string().get().value(), "hello\n");

    // Before 1970 counts as no time.
    set_write_time(p, time_point_cast<nanoseconds>(sys_seconds{sys_days{year{1969} / 6 / 1}}));
    EXPECT_EQ(f.last_modified(), 0u);
}

TEST_F(FileData, AMissingFileHasNoSizeNoTimeAndFailsToRead) {
    NativeFileData f(dir_ / "missing.pdf");
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.last_modified(), 0u);
    EXPECT_EQ(f.content_type(), "application/pdf");
    auto bytes = f.read_bytes().get();
    ASSERT_FALSE(bytes.ok());
    EXPECT_FALSE(bytes.error().empty());
    EXPECT_FALSE(f.read_string().get().ok());
    auto stream = f.byte_stream();
    auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->ok());
    EXPECT_FALSE(stream.next().has_value());
    // A folder is not a file either.
    EXPECT_FALSE(NativeFileData(dir_).read_bytes().get().ok());
}

TEST_F(FileData, ByteStreamYieldsOneItemThenEndsAlsoWhenEmpty) {
    for (const std::string& content : {std::string(), std::string("abc")}) {
        NativeFileData f(write("f.bin", content));
        auto stream = f.byte_stream();
        auto item = stream.next();
        ASSERT_TRUE(item.has_value());
        ASSERT_TRUE(item->ok());
        EXPECT_EQ(item->value(), Bytes(content.begin(), content.end()));
        EXPECT_FALSE(stream.next().has_value());
        EXPECT_FALSE(stream.next().has_value());
    }
}

TEST_F(FileData, HeldContentsWinOverTheFileSystemButNotForTheTime) {
    fs::path p = write("photo.png", "on disk, longer");
    auto held = std::make_shared<const Bytes>(Bytes{0xff, 0xfe, 'x'});
    NativeFileData f(p, held);
    EXPECT_EQ(f.size(), 3u);
    EXPECT_EQ(f.read_bytes().get().value(), *held);
    EXPECT_GT(f.last_modified(), 0u);
    // Held bytes that are not UTF-8 fail as text; valid ones read back.
    EXPECT_FALSE(f.read_string().get().ok());
    auto text = std::make_shared<const Bytes>(Bytes{'o', 'k'});
    EXPECT_EQ(NativeFileData(dir_ / "nowhere", text).read_string().get().value(), "ok");
    // A file on disk that is not UTF-8 fails as text too.
    EXPECT_FALSE(NativeFileData(write("latin1.txt", "caf\xe9")).read_string().get().ok());
}

}  // namespace
}  // namespace ordane_native_dom
