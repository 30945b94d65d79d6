// manifest.json and current.json: readers with their exact error texts, the
// writer's exact form and atomic replacement, and the checks on manifest values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <filesystem>
#include <string>

#include "test_support.hpp"
#include "updater/install_dir.hpp"
#include "updater/records.hpp"

namespace trovane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One digest is lowercase and the other uppercase, so a step that changes letter case becomes
// visible: sample_record() lowercases DIGEST_B, and the written record must then hold the letter b
// 64 times.
const std::string DIGEST_A(64, 'a');
const std::string DIGEST_B(64, 'B');

// Gives an artifact object with four string keys and without size and app_bundle, which the reader
// accepts as absent. The url is pasted in unescaped, so it must hold no quote or backslash.
std::string artifact_json(const std::string& url) {
    return R"({"url":")" + url + R"(","archive_sha256":")" + DIGEST_A + R"(","executable":"bin/game",)" +
           R"("executable_sha256":")" + DIGEST_B + R"("})";
}

TEST(ManifestTest, ReadsAllFieldsAndIgnoresUnknownKeys) {
    const std::string json = R"( {
  "schema_version": 1,
  "version": "1.2.3",
  "notes": {"anything": [1, 2.5, null, true]},
  "artifacts": {
    "x86_64-unknown-linux-gnu": {"url": "linux/game.zip", "size": 12345, "archive_sha256": "A\u0041",
      "executable": "bin\\game", "executable_sha256": "ff", "app_bundle": "Game.app", "extra": 1},
    "x86_64-pc-windows-msvc": {"url": "win.zip", "size": null, "archive_sha256": "c",
      "executable": "game.exe", "executable_sha256": "d", "app_bundle": null}
  }
}
)";
    auto manifest = parse_release_manifest(json);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->schema_version, 1u);
    EXPECT_EQ(manifest->version, "1.2.3");
    ASSERT_EQ(manifest->artifacts.size(), 2u);
    // A null result ends the test at the ASSERT_NE that follows, before the pointer is
    // dereferenced; an EXPECT_NE would carry on and read through null.
    const Artifact* linux_artifact = manifest->artifact_for("x86_64-unknown-linux-gnu");
    ASSERT_NE(linux_artifact, nullptr);
    EXPECT_EQ(*linux_artifact, (Artifact{"linux/game.zip", 12345, "AA", "bin\\game", "ff", "Game.app"}));
    const Artifact* windows_artifact = manifest->artifact_for("x86_64-pc-windows-msvc");
    ASSERT_NE(windows_artifact, nullptr);
    // JSON null in an optional field reads as no value. The first artifact shows the other case,
    // where 12345 and "Game.app" are kept.
    EXPECT_EQ(windows_artifact->size, std::nullopt);
    EXPECT_EQ(windows_artifact->app_bundle, std::nullopt);
    // Targets are matched with their letter case: this name differs from a stored key in its first
    // letter alone, and that is enough to find nothing.
    EXPECT_EQ(manifest->artifact_for("X86_64-pc-windows-msvc"), nullptr);
}

TEST(ManifestTest, ARepeatedTargetTakesTheLaterArtifact) {
    // Target names are keys of a map, so a repeat replaces the earlier entry: t, u, t leaves two
    // artifacts, and t holds second.zip. A repeated field name of the manifest or of an artifact
    // is refused instead, as the next test shows.
    const std::string json = R"({"schema_version":1,"version":"v","artifacts":{"t":)" + artifact_json("first.zip") +
                             R"(,"u":)" + artifact_json("u.zip") + R"(,"t":)" + artifact_json("second.zip") + "}}";
    auto manifest = parse_release_manifest(json);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    ASSERT_EQ(manifest->artifacts.size(), 2u);
    EXPECT_EQ(manifest->artifact_for("t")->url, "second.zip");
}

// A number of the wrong kind and a number out of range get different texts. For a u32 the values
// 1.5 and "1" are an invalid type, while -1 and 4294967296, one more than the largest 32-bit
// value, are an invalid value.
TEST(ManifestTest, ErrorsNameTheFieldTheTypeAndThePosition) {
    struct Case {
        std::string json;
        std::string message;
    };
    // An empty map is a complete artifacts field, so a case that appends it can fail on the field
    // under test and not on this one.
    const std::string artifacts = R"("artifacts":{})";
    // Columns count from 1 and give the last character read when the error is certain. In the
    // first case the second "version" key covers columns 35 to 43, so 43 is its closing quote. A
    // wrong string, number or literal is reported at its last character, a wrong sequence at its
    // opening bracket, and an absent field at the closing brace of its object, since until there
    // the key could still have come.
    const Case cases[] = {
        {R"({"schema_version":1,"version":"1","version":"2",)" + artifacts + "}",
         "duplicate field `version` at line 1 column 43"},
        {R"({"schema_version":1,"version":"1"})", "missing field `artifacts` at line 1 column 34"},
        {"{\n  \"version\": \"1\",\n  \"artifacts\": {}\n}", "missing field `schema_version` at line 4 column 1"},
        {R"({"schema_version":"1","version":"1",)" + artifacts + "}",
         "invalid type: string \"1\", expected u32 at line 1 column 21"},
        {R"({"schema_version":4294967296,"version":"1",)" + artifacts + "}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"schema_version":-1,"version":"1",)" + artifacts + "}",
         "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"schema_version":1.5,"version":"1",)" + artifacts + "}",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
        {R"({"schema_version":1,"version":2,)" + artifacts + "}",
         "invalid type: integer `2`, expected a string at line 1 column 31"},
        {R"({"schema_version":1,"version":null,)" + artifacts + "}",
         "invalid type: null, expected a string at line 1 column 34"},
        {R"({"schema_version":1,"version":"1","artifacts":[]})",
         "invalid type: sequence, expected a map at line 1 column 47"},
        {"[1]", "invalid type: sequence, expected struct ReleaseManifest at line 1 column 1"},
        {"true", "invalid type: boolean `true`, expected struct ReleaseManifest at line 1 column 4"},
        {R"({"schema_version":1,"version":"1","artifacts":{"t":5}})",
         "invalid type: integer `5`, expected struct Artifact at line 1 column 52"},
        {R"({"schema_version":1,"version":"1","artifacts":{"t":{"url":"a","url":"b"}}})",
         "duplicate field `url` at line 1 column 67"},
        {R"({"schema_version":1,"version":"1","artifacts":{"t":{"url":"a"}}})",
         "missing field `archive_sha256` at line 1 column 62"},
        {R"({"schema_version":1,"version":"1","artifacts":{"t":{"url":"a","size":-1}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 71"},
        {R"({"schema_version":1,"version":"1","artifacts":{"t":{"url":"a","size":"10"}}})",
         "invalid type: string \"10\", expected u64 at line 1 column 73"},
        {R"({"schema_version":1,"version":"1","artifacts":{"t":{"url":"a","app_bundle":7}}})",
         "invalid type: integer `7`, expected a string at line 1 column 76"},
    };
    for (const auto& c : cases) {
        // Puts the document into the text of a failure below; the source line is the same for all
        // cases and would not tell them apart.
        SCOPED_TRACE(c.json);
        auto manifest = parse_release_manifest(c.json);
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error(), c.message);
    }
}

TEST(ManifestTest, SyntaxErrorsCarryTheReadersDescriptionAndPosition) {
    // Whitespace after the closing brace is accepted, which makes the first document of the loop
    // fail because of its "x" and not because of the space before it.
    const std::string valid = R"({"schema_version":1,"version":"1","artifacts":{}})";
    ASSERT_TRUE(parse_release_manifest(valid + " \n\t").ok());
    // Five ways to break the syntax: text after the document, an end in the middle of an object,
    // no document, a byte that is not valid UTF-8 inside a string, and a key without its colon.
    for (const std::string& json : {valid + " x", std::string(R"({"schema_version":1,)"), std::string(""),
                                    std::string("{\"version\":\"\xFF\"}"), std::string("{\n\"a\" 1}")}) {
        SCOPED_TRACE(json);
        auto manifest = parse_release_manifest(json);
        ASSERT_FALSE(manifest.ok());
        // regex_match() must cover the whole message, so the position has to be its very end. The
        // wording before it is left open, unlike in the test of the field errors.
        EXPECT_TRUE(std::regex_match(manifest.error(), std::regex(".+ at line [0-9]+ column [0-9]+")))
            << manifest.error();
    }
    EXPECT_THAT(parse_release_manifest("{\n\"a\" 1}").error(), HasSubstr("at line 2 column"));
}

// Nesting is limited while reading, so a hostile document can neither exhaust
// the stack while its tree is built nor while it is destroyed.
TEST(ManifestTest, NestingDeeperThanTheLimitIsRefused) {
    const std::string head = R"({"schema_version":1,"version":"1","artifacts":{},"notes":)";
    // Closes every bracket it opens and the root object too, so the document is well formed at any
    // depth and nothing but the nesting can be refused.
    auto nested = [&](std::size_t levels) {
        return head + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    // The root object is one level, so the notes may hold the rest.
    EXPECT_TRUE(parse_release_manifest(nested(JSON_DEPTH_LIMIT - 1)).ok());
    // The column is that of the bracket which passes the limit. The root object uses one level, so
    // bracket number JSON_DEPTH_LIMIT after the head is one too many. The document made of
    // brackets alone has no such object, which is why its column is the limit plus 1. That
    // document would also be a sequence where a struct is expected, but the nesting error comes
    // first.
    EXPECT_EQ(parse_release_manifest(nested(JSON_DEPTH_LIMIT)).error(),
              "recursion limit exceeded at line 1 column " + std::to_string(head.size() + JSON_DEPTH_LIMIT));
    // A whole manifest of brackets, and a long nest of objects.
    EXPECT_EQ(parse_release_manifest(std::string(262144, '[')).error(),
              "recursion limit exceeded at line 1 column " + std::to_string(JSON_DEPTH_LIMIT + 1));
    // These objects are not closed, so the limit must take effect on the way in; a reader that
    // went on to the end would complain about the end of the text instead.
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_THAT(parse_release_manifest(objects).error(), StartsWith("recursion limit exceeded at line 1 column "));
    EXPECT_THAT(parse_installed_release(std::string(65536, '[')).error(),
                StartsWith("recursion limit exceeded at line 1 column "));
}

// A fresh copy for each call, so a test may change fields of its own record and still compare
// against an unchanged one. The bundle is absent, and the executable's digest is already
// lowercase.
InstalledRelease sample_record() {
    return InstalledRelease{"1.2.3", "x86_64-unknown-linux-gnu", DIGEST_A, "bin/game", to_lowercase_hex(DIGEST_B),
                            std::nullopt};
}

TEST(InstalledReleaseTest, WrittenInTheExactPrettyForm) {
    InstalledRelease record = sample_record();
    record.executable = "dir\\ga\"me\x01\n";
    record.app_bundle = "G\xC3\xA9.app";
    // The comparison fixes the order of the keys, the indent of two spaces and the end of the
    // text, which has no newline after the closing brace.
    EXPECT_EQ(serialize_installed_release(record),
              "{\n"
              "  \"version\": \"1.2.3\",\n"
              "  \"target\": \"x86_64-unknown-linux-gnu\",\n"
              "  \"archive_sha256\": \"" + DIGEST_A + "\",\n"
              "  \"executable\": \"dir\\\\ga\\\"me\\u0001\\n\",\n"
              "  \"executable_sha256\": \"" + std::string(64, 'b') + "\",\n"
              "  \"app_bundle\": \"G\xC3\xA9.app\"\n"
              "}");
    // An absent bundle is written as null, not left out, and as the last key it has no comma after
    // it.
    EXPECT_THAT(serialize_installed_release(sample_record()), HasSubstr("\"app_bundle\": null\n}"));
}

TEST(InstalledReleaseTest, WriteThenReadGivesTheSameRecord) {
    test::TempDir dir;
    // The second round writes over the record of the first, so replacing a readable record is
    // covered as well as creating one.
    for (auto bundle : {std::optional<std::string>(), std::optional<std::string>("Game.app")}) {
        InstalledRelease record = sample_record();
        record.app_bundle = bundle;
        // Holds spaces, quotes, a backslash, a tab and a character of three UTF-8 bytes, so what
        // the writer escapes must be undone by the reader.
        record.executable = "a \"quoted\"\\path\t\xE2\x82\xAC";
        ASSERT_TRUE(write_installed_release(dir.path(), record).ok());
        EXPECT_EQ(read_installed_release(dir.path()), record);
        EXPECT_EQ(read_installed_version(dir.path()), std::string("1.2.3"));
        // The temporary file must be gone after a successful write; a leftover would mean that the
        // record was copied into place rather than moved.
        EXPECT_FALSE(fs::exists(dir / CURRENT_TMP_FILE_NAME));
    }
}

TEST(InstalledReleaseTest, DamagedOrMissingRecordsReadAsNone) {
    test::TempDir dir;
    // The folder is still empty here: an absent record is the normal state before a first install
    // and gives no value rather than an error.
    EXPECT_EQ(read_installed_release(dir.path()), std::nullopt);
    const std::string good = serialize_installed_release(sample_record());
    // An object without fields, a record cut in half, plain text, a good record with more text
    // behind it, and an empty file. All give the same answer as no file, so the caller need not
    // tell damage from absence.
    for (const std::string& bytes : {std::string("{}"), good.substr(0, good.size() / 2), std::string("not json"),
                                     good + "{}", std::string("")}) {
        test::write_file(dir / CURRENT_FILE_NAME, bytes);
        EXPECT_EQ(read_installed_release(dir.path()), std::nullopt) << bytes;
        EXPECT_EQ(read_installed_version(dir.path()), std::nullopt);
    }
    // A folder in place of the file.
    fs::remove(dir / CURRENT_FILE_NAME);
    // The name exists here but cannot be read as a file, so a check for existence alone would not
    // be enough to return no value.
    fs::create_directory(dir / CURRENT_FILE_NAME);
    EXPECT_EQ(read_installed_release(dir.path()), std::nullopt);
}

TEST(InstalledReleaseTest, OversizedOrDeepRecordsReadAsNone) {
    test::TempDir dir;
    const std::string good = serialize_installed_release(sample_record());
    // Padding after the record: the limit counts the whole file.
    std::string padded = good + std::string(INSTALLED_RECORD_SIZE_LIMIT - good.size(), ' ');
    ASSERT_TRUE(parse_installed_release(padded).ok());
    test::write_file(dir / CURRENT_FILE_NAME, padded);
    EXPECT_EQ(read_installed_release(dir.path()), sample_record());

    // One byte turns an accepted text into a refused one: the record just read was exactly
    // INSTALLED_RECORD_SIZE_LIMIT bytes long, so the limit itself still passes.
    padded += " ";
    // The position is where the limit was passed: the record's last line, after the padding.
    const std::size_t last_line_start = good.rfind('\n') + 1;
    // The record has eight lines: two braces and six fields. If its last line started at offset
    // 300, the brace there would be column 1, and the last byte within the limit, at offset limit
    // - 1, would be column limit - 300.
    EXPECT_EQ(parse_installed_release(padded).error(),
              "document larger than " + std::to_string(INSTALLED_RECORD_SIZE_LIMIT) + " bytes at line 8 column " +
                  std::to_string(INSTALLED_RECORD_SIZE_LIMIT - last_line_start));
    test::write_file(dir / CURRENT_FILE_NAME, padded);
    EXPECT_EQ(read_installed_release(dir.path()), std::nullopt);

    // Far larger than the limit, and deep: neither is read whole nor crashes.
    test::write_file(dir / CURRENT_FILE_NAME, std::string(8 << 20, '['));
    EXPECT_EQ(read_installed_release(dir.path()), std::nullopt);
    // Exactly at the size limit, so the length does not rule it out and the text itself has to be
    // refused.
    test::write_file(dir / CURRENT_FILE_NAME, std::string(INSTALLED_RECORD_SIZE_LIMIT, '['));
    EXPECT_EQ(read_installed_version(dir.path()), std::nullopt);
}

TEST(InstalledReleaseTest, ExtraKeysAndNullBundleAreAccepted) {
    test::TempDir dir;
    // The unknown key holds a nested value, so skipping it means skipping a whole tree and not
    // just one token.
    test::write_file(dir / CURRENT_FILE_NAME,
                     R"({"version":"v","target":"t","archive_sha256":"a","executable":"e",)"
                     R"("executable_sha256":"b","app_bundle":null,"installed_at":[1,{"x":2}]})");
    auto record = read_installed_release(dir.path());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (InstalledRelease{"v", "t", "a", "e", "b", std::nullopt}));
    // The repeated key is reported although four other fields are absent, because absence is
    // settled at the end of the object and the repeat comes before it.
    EXPECT_THAT(parse_installed_release(R"({"version":"v","version":"w"})").error(),
                StartsWith("duplicate field `version`"));
    EXPECT_THAT(parse_installed_release("[]").error(),
                StartsWith("invalid type: sequence, expected struct InstalledRelease"));
}

TEST(InstalledReleaseTest, ReplacesTheOldRecordInOneStep) {
    test::TempDir dir;
    InstalledRelease old_record = sample_record();
    old_record.version = "old";
    ASSERT_TRUE(write_installed_release(dir.path(), old_record).ok());
    // A leftover temporary file of an interrupted write is overwritten.
    test::write_file(dir / CURRENT_TMP_FILE_NAME, std::string(10000, 'x'));
    // The leftover is longer than the record. Were it not cut to zero length first, the x
    // characters behind the record would end up in current.json and the byte comparison below
    // would fail.
    ASSERT_TRUE(write_installed_release(dir.path(), sample_record()).ok());
    EXPECT_EQ(read_installed_release(dir.path()), sample_record());
    EXPECT_EQ(test::read_file(dir / CURRENT_FILE_NAME), serialize_installed_release(sample_record()));
}

TEST(InstalledReleaseTest, FailuresNameTheStepThatFailed) {
    test::TempDir dir;
    // The folder does not exist, so the first step, writing the temporary file, fails. The message
    // has to end with the system's error number in the "(os error " form.
    auto missing = write_installed_release(dir / "missing", sample_record());
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error(), StartsWith("Could not save installed version: "));
    EXPECT_THAT(missing.error(), HasSubstr("(os error "));

    // current.json cannot be replaced (a non-empty folder stands there): the
    // old entry stays as it was.
    fs::create_directories(dir / CURRENT_FILE_NAME / "keep");
    // The folder itself can be written to, so saving succeeds and the failure comes from the
    // second step, which has an opening text of its own.
    auto blocked = write_installed_release(dir.path(), sample_record());
    ASSERT_FALSE(blocked.ok());
    EXPECT_THAT(blocked.error(), StartsWith("Could not activate installed version metadata: "));
    EXPECT_THAT(blocked.error(), HasSubstr("(os error "));
    EXPECT_TRUE(fs::exists(dir / CURRENT_FILE_NAME / "keep"));
}

TEST(DigestTest, FormAndComparison) {
    // A digest is 64 hexadecimal digits in either letter case; one digit less, one more or a
    // single "g" is refused.
    EXPECT_TRUE(is_valid_digest(DIGEST_A));
    EXPECT_TRUE(is_valid_digest(std::string(32, 'F') + std::string(32, '0')));
    EXPECT_FALSE(is_valid_digest(std::string(63, 'a')));
    EXPECT_FALSE(is_valid_digest(std::string(65, 'a')));
    EXPECT_FALSE(is_valid_digest(std::string(63, 'a') + "g"));
    EXPECT_FALSE(is_valid_digest(""));
    // Only the ASCII letters change, hexadecimal or not: Z becomes z, while the bytes C3 89, a
    // capital letter in UTF-8, stay as they are.
    EXPECT_EQ(to_lowercase_hex("AbC-\xC3\x89Z"), "abc-\xC3\x89z");
    EXPECT_TRUE(equals_ignore_ascii_case("ABCdef", "abcDEF"));
    EXPECT_FALSE(equals_ignore_ascii_case("abc", "abcd"));
}

TEST(ValidationTest, VersionNames) {
    // Names that come close to a refused form but are allowed: 128 characters is the longest,
    // COM10 has two digits, LPT has none, and in nul-ish and com1-beta a hyphen and not a dot
    // follows the device name.
    for (const std::string& ok : {std::string("1.2.3-beta+build_7"), std::string("a"), std::string(128, 'v'),
                                  std::string(".a"), std::string("CONSOLE"), std::string("COM10"),
                                  std::string("LPT"), std::string("nul-ish"), std::string("2.0.0-"),
                                  std::string("com1-beta")}) {
        EXPECT_TRUE(validate_version(ok).ok()) << ok;
    }
    // A device name counts in any letter case and also with an ending, so aux.2 is refused for the
    // part before its dot. The character set is ASCII, which rules out the UTF-8 letter.
    for (const std::string& bad : {std::string(""), std::string(129, 'v'), std::string("."), std::string(".."),
                                   std::string("1/2"), std::string("1 2"), std::string("1,2"),
                                   std::string("1\\2"), std::string("\xC3\xA9"),
                                   // Devices and names Windows strips of their trailing dot.
                                   std::string("NUL"), std::string("com1"), std::string("LPT0"),
                                   std::string("aux.2"), std::string("2.0.0."), std::string("...")}) {
        auto status = validate_version(bad);
        ASSERT_FALSE(status.ok()) << bad;
        EXPECT_EQ(status.error(), "The release version contains unsafe characters.");
    }
}

TEST(ValidationTest, ArtifactUrls) {
    for (const char* ok : {"game.zip", "linux/x86_64/game-1.2+3_b.zip", "a"}) {
        EXPECT_TRUE(validate_artifact_url(ok).ok()) << ok;
    }
    // Empty pieces are refused wherever they stand: at the front, in the middle and after a last
    // slash. So are the pieces "." and "..". A percent sign is refused as a character, so an
    // encoded slash or dot cannot get past the checks on the pieces.
    for (const char* bad : {"", "/game.zip", "a//b.zip", "./a.zip", "a/../b.zip", "..", "a/", "a.zip?x=1",
                            "https://host/a.zip", "a%20b.zip", "a b.zip", "a\\b.zip", "a.zip#f"}) {
        auto status = validate_artifact_url(bad);
        ASSERT_FALSE(status.ok()) << bad;
        EXPECT_EQ(status.error(), "The artifact URL must be a safe path relative to the manifest.");
    }
}

TEST(ValidationTest, RelativePaths) {
    struct Case {
        const char* text;
        const char* path;  // null: unsafe
    };
    // Both slashes separate pieces. Inside the path an empty piece or a "." is dropped, as is a
    // slash at the end, but a path that starts with "." or with a slash is refused. Any ".." is
    // refused too, even where the result would stay inside the folder, as in bin/../game.
    const Case cases[] = {
        {"game", "game"},
        {"bin/game", "bin/game"},
        {"bin\\game.exe", "bin/game.exe"},
        {"bin//game", "bin/game"},
        {"bin/./game", "bin/game"},
        {"bin/game/", "bin/game"},
        {"", nullptr},
        // A colon in any piece: a drive further in, which Windows would put in place
        // of the version folder, or an NTFS stream.
        {"bin:x/game", nullptr},
        {"bin/D:tools/x.exe", nullptr},
        {"bin\\D:x.exe", nullptr},
        {"bin/game.exe:payload", nullptr},
        {"bin/game.exe::$DATA", nullptr},
        {"C:game", nullptr},
        {"c:\\game", nullptr},
        {"/game", nullptr},
        {"\\game", nullptr},
        {"\\\\server\\share\\game", nullptr},
        {"\\\\?\\C:\\game", nullptr},
        {"\\\\.\\device", nullptr},
        {"bin/../game", nullptr},
        {"..", nullptr},
        {"./game", nullptr},
        {".\\game", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto path = validate_relative_path(c.text);
        if (!c.path) {
            ASSERT_FALSE(path.ok());
            EXPECT_EQ(path.error(), "The executable path in the manifest is unsafe.");
        } else {
            ASSERT_TRUE(path.ok());
            // fs::path compares piece by piece, so bin//game equals bin/game by itself. With
            // bin/./game and bin/game/ the extra piece would make a difference, so these two show
            // that the path was cleaned.
            EXPECT_EQ(path.value(), fs::path(c.path));
        }
    }
}

TEST(ValidationTest, AppBundles) {
    // The last piece decides: a slash after it is ignored, a folder further up does not count, the
    // case of the letters matters, and a name that is nothing but ".app" has no extension.
    EXPECT_TRUE(has_app_extension("Game.app"));
    EXPECT_TRUE(has_app_extension("dir/Game.app/"));
    EXPECT_TRUE(has_app_extension("a.b.app"));
    EXPECT_FALSE(has_app_extension("Game.App"));
    EXPECT_FALSE(has_app_extension(".app"));
    EXPECT_FALSE(has_app_extension("Game.app/x"));
    EXPECT_FALSE(has_app_extension("Game"));

    test::TempDir dir;
    EXPECT_TRUE(check_app_bundle(dir.path(), std::nullopt).ok());
    EXPECT_EQ(check_app_bundle(dir.path(), std::string("../Game.app")).error(),
              "The executable path in the manifest is unsafe.");
    EXPECT_EQ(check_app_bundle(dir.path(), std::string("Game.app")).error(),
              "The package does not contain its declared app bundle: Game.app");
    // The three errors have an order: first the form of the path, then whether the folder exists,
    // then the platform. The last one can appear only now that Game.app is there.
    fs::create_directories(dir / "Game.app");
    EXPECT_EQ(check_app_bundle(dir.path(), std::string("Game.app")).error(),
              "A macOS app bundle cannot be installed on this platform.");
}

TEST(ResolveReleaseUrlTest, ResolvesInsideTheReleaseFolder) {
    struct Case {
        const char* release_url;
        const char* name;
        const char* expected;
    };
    // The folder gets a closing slash before the name is joined to it; without one, the usual URL
    // rules would replace the last piece, and native-releases would be lost. Query and fragment
    // are dropped. Scheme and host become lowercase, while the path keeps its case, as in /Folder.
    const Case cases[] = {
        {"https://releases.example/native-releases", "manifest.json",
         "https://releases.example/native-releases/manifest.json"},
        {"https://releases.example/native-releases/", "manifest.json",
         "https://releases.example/native-releases/manifest.json"},
        {"http://127.0.0.1:8080", "pkg/game.zip", "http://127.0.0.1:8080/pkg/game.zip"},
        {"http://h/folder?channel=beta", "manifest.json", "http://h/folder/manifest.json"},
        {"HTTP://H/Folder#x", "manifest.json", "http://h/Folder/manifest.json"},
    };
    for (const auto& c : cases) {
        auto url = resolve_release_url(c.release_url, c.name);
        ASSERT_TRUE(url.ok()) << c.release_url << ": " << url.error();
        EXPECT_EQ(url->to_string(), c.expected);
    }
}

TEST(ResolveReleaseUrlTest, RefusesWhatIsNotAnHttpFolder) {
    EXPECT_EQ(resolve_release_url("ftp://h/folder", "manifest.json").error(),
              "The release URL must use http or https.");
    EXPECT_EQ(resolve_release_url("quendal://open/", "manifest.json").error(),
              "The release URL must use http or https.");
    EXPECT_EQ(resolve_release_url("", "manifest.json").error(), "Invalid release URL: relative URL without a base");
    EXPECT_EQ(resolve_release_url("http://", "manifest.json").error(), "Invalid release URL: empty host");
    // The folder is valid here and the name is at fault, so the message blames the artifact URL
    // and not the release URL.
    EXPECT_THAT(resolve_release_url("http://h/", "http://").error(), StartsWith("Invalid artifact URL in manifest: "));
}

}  // namespace
}  // namespace trovane
