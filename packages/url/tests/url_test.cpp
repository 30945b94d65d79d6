// The URL type against what a web browser's URL parser gives for the same text.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace url {
namespace {

// One row of the table below. The defaults let a failure row stop after its null serialisation.
struct ParseCase {
    const char* input;
    // Expected results; a null serialisation means the parse must fail.
    const char* serialised;
    // Port and fragment have no column; they are checked only through the serialisation, where
    // ":443" vanishes from an https URL and ":8080" stays on an http one.
    const char* scheme = nullptr;
    std::optional<std::string> host = std::nullopt;
    const char* path = nullptr;
    // Unlike for the host, a missing value here means the query is not compared, so a row that
    // leaves it out says nothing about the query.
    std::optional<std::string> query = std::nullopt;
};

const ParseCase PARSE_CASES[] = {
    // Special schemes: scheme and host lower-cased, path at least "/".
    {"HTTP://Example.COM/a", "http://example.com/a", "http", "example.com", "/a"},
    {"https://example.com", "https://example.com/", "https", "example.com", "/"},
    {"https://example.com:443/x", "https://example.com/x", "https", "example.com", "/x"},
    {"http://example.com:8080", "http://example.com:8080/", "http", "example.com", "/"},
    {"http://example.com:/", "http://example.com/", "http", "example.com", "/"},
    {"http://ex%41mple.com/", "http://example.com/", "http", "example.com", "/"},
    {"http:///x", "http://x/", "http", "x", "/"},
    {"http:example.com/a", "http://example.com/a", "http", "example.com", "/a"},
    {"https://example.com\\a\\b", "https://example.com/a/b", "https", "example.com", "/a/b"},
    {"  https://exa\tmple.com/\n ", "https://example.com/", "https", "example.com", "/"},
    {"https://user:pw@example.com/", "https://user:pw@example.com/", "https", "example.com", "/"},
    // IP addresses.
    {"http://127.1/", "http://127.0.0.1/", "http", "127.0.0.1", "/"},
    {"http://0x7f.0.0.1/", "http://127.0.0.1/", "http", "127.0.0.1", "/"},
    {"http://[0:0:0:0:0:0:0:1]:80/", "http://[::1]/", "http", "[::1]", "/"},
    // Dot segments, also percent-encoded, are removed.
    {"https://example.com/a/./b/../c", "https://example.com/a/c", "https", "example.com", "/a/c"},
    {"quendal://open/a/%2e%2E/b", "quendal://open/b", "quendal", "open", "/b"},
    {"https://example.com/a/..", "https://example.com/", "https", "example.com", "/"},
    // Non-special schemes: the host keeps its case, may be empty, the path may be empty.
    {"QUENDAL://open/stream/abc", "quendal://open/stream/abc", "quendal", "open", "/stream/abc"},
    {"quendal://OPEN/stream/abc", "quendal://OPEN/stream/abc", "quendal", "OPEN", "/stream/abc"},
    {"quendal://open?stream=%20abc%20", "quendal://open?stream=%20abc%20", "quendal", "open", "", "stream=%20abc%20"},
    {"quendal:///x", "quendal:///x", "quendal", "", "/x"},
    {"quendal:open", "quendal:open", "quendal", std::nullopt, "open"},
    {"quendal://open/?", "quendal://open/?", "quendal", "open", "/", ""},
    // Bytes that may not appear raw are percent-encoded, each set its own way.
    {"quendal://open/stream/a b", "quendal://open/stream/a%20b", "quendal", "open", "/stream/a%20b"},
    {"quendal://open/stream/\xC3\xA9", "quendal://open/stream/%C3%A9", "quendal", "open", "/stream/%C3%A9"},
    {"https://example.com/a?b c#d e", "https://example.com/a?b%20c#d%20e", "https", "example.com", "/a", "b%20c"},
    {"https://example.com/?q='x'", "https://example.com/?q=%27x%27", "https", "example.com", "/", "q=%27x%27"},
    {"quendal://open/?q='x'", "quendal://open/?q='x'", "quendal", "open", "/", "q='x'"},
    {"file:///srv/releases/", "file:///srv/releases/", "file", "", "/srv/releases/"},
    // Failures.
    {"http://", nullptr},
    {"https://", nullptr},
    {"http://:80/", nullptr},
    {"https://a b.com/", nullptr},
    {"https://a%20b.com/", nullptr},
    {"http://example.com:99999/", nullptr},
    {"http://example.com:12ab/", nullptr},
    {"http://256.256.256.256/", nullptr},
    {"http://[::g]/", nullptr},
    {"quendal://a b/", nullptr},
    {"relative/path", nullptr},
    {"", nullptr},
    {"1http://x/", nullptr},
};

TEST(UrlTest, ParsesLikeABrowser) {
    for (const auto& c : PARSE_CASES) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        // Failure rows leave scheme and path null as well, so the comparisons further down must
        // not be reached for them.
        if (!c.serialised) {
            EXPECT_FALSE(url.ok()) << url->to_string();
            continue;
        }
        // The accessors below need a parsed value, so a failure here ends the whole test and later
        // rows are not run.
        ASSERT_TRUE(url.ok()) << url.error();
        EXPECT_EQ(url->to_string(), c.serialised);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        if (c.query) {
            EXPECT_EQ(url->query(), c.query);
        }
    }
}

TEST(UrlTest, QueryAndFragmentPresence) {
    EXPECT_EQ(Url::parse("quendal://open/x").value().query(), std::nullopt);
    // A bare "?" gives an empty query, which is distinct from having none.
    EXPECT_EQ(Url::parse("quendal://open/x?").value().query(), std::string());
    // The first "#" starts the fragment, so a "?" after it is plain fragment text.
    EXPECT_EQ(Url::parse("quendal://open/x#f?g").value().query(), std::nullopt);
    EXPECT_EQ(Url::parse("quendal://open/x#f?g").value().fragment(), std::string("f?g"));
    EXPECT_EQ(Url::parse("http://h:8080/").value().port(), 8080);
    // A port equal to the scheme's default reads as absent even though the text spells it out.
    EXPECT_EQ(Url::parse("http://h:80/").value().port(), std::nullopt);
}

TEST(UrlTest, ResolvesReferences) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;  // null: failure
    };
    // The base's last segment is dropped first: /a/b with "../c" goes to /a/, then up to /c, and
    // further ".." stop at the root. "http:x" is relative because it repeats the base's scheme,
    // whereas "http:example.com/a" parsed alone names a host. "quendal:open" has no segments to
    // resolve against, so "x" fails while "#y" only sets the fragment.
    const Case cases[] = {
        {"http://h/folder/", "manifest.json", "http://h/folder/manifest.json"},
        {"http://h/folder/", "pkg/game-1.zip", "http://h/folder/pkg/game-1.zip"},
        {"http://h/a/b", "../c", "http://h/c"},
        {"http://h/a/b", "../../../c", "http://h/c"},
        {"http://h/a/?q=1", "x", "http://h/a/x"},
        {"http://h/a/", "", "http://h/a/"},
        {"http://h/a/", "?q", "http://h/a/?q"},
        {"http://h/a/", "//other/x", "http://other/x"},
        {"http://h/a/", "https://Other/x", "https://other/x"},
        {"http://h/a/", "http:x", "http://h/a/x"},
        {"http://h/a/", "a b", "http://h/a/a%20b"},
        {"https://h:8443/a/", "b", "https://h:8443/a/b"},
        {"http://h/a/", "http://", nullptr},
        {"quendal:open", "x", nullptr},
        {"quendal:open", "x#y", nullptr},
        {"quendal:open", "#y", "quendal:open#y"},
        // Only whole "." and ".." segments are dot segments; a path emptied by
        // ".." keeps one empty segment.
        {"http://h/a/", "x/&./../c", "http://h/a/x/c"},
        {"http://h/a/", "x/.,/../c", "http://h/a/x/c"},
        {"quendal:/a/b", "../..", "quendal:/"},
        {"quendal://o/x/", "../..", "quendal://o/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        auto base = Url::parse(c.base);
        ASSERT_TRUE(base.ok());
        auto joined = base->join(c.reference);
        if (!c.expected) {
            EXPECT_FALSE(joined.ok());
            continue;
        }
        ASSERT_TRUE(joined.ok()) << joined.error();
        EXPECT_EQ(joined->to_string(), c.expected);
    }
}

// Only "%" followed by two hex digits is decoded; "+" stays as it is, unlike in the form decoder
// tested further down.
TEST(UrlTest, PercentDecodeKeepsWhatIsNotAnEscape) {
    EXPECT_EQ(percent_decode("a%20b"), "a b");
    EXPECT_EQ(percent_decode("a+b"), "a+b");
    EXPECT_EQ(percent_decode("%zz%2"), "%zz%2");
    // The first "%" is followed by "%4", which is no hex pair, so it is copied; decoding then
    // resumes at "%41".
    EXPECT_EQ(percent_decode("%%41"), "%A");
    EXPECT_EQ(percent_decode("%c3%A9"), "\xC3\xA9");
    EXPECT_EQ(percent_decode("%2F"), "/");
    // Built with an explicit length, because a plain "\0" literal would compare as an empty
    // string.
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
}

TEST(UrlTest, FormEncodingFollowsTheByteSerializer) {
    EXPECT_EQ(form_urlencode("a b"), "a+b");
    EXPECT_EQ(form_urlencode("a/b"), "a%2Fb");
    // Besides letters and digits only "*-._" stay as they are, so "~" is escaped too. A literal
    // "+" has to become %2B because a bare "+" stands for a space.
    EXPECT_EQ(form_urlencode("*-._~+&="), "*-._%7E%2B%26%3D");
    EXPECT_EQ(form_urlencode("AZaz09"), "AZaz09");
    EXPECT_EQ(form_urlencode("\xC3\xA9"), "%C3%A9");
}

TEST(UrlTest, FormDecodingSplitsAndDecodesPairs) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Empty pieces between "&" are skipped, a piece with no "=" gets an empty value, and only the
    // first "=" splits, so "k=a=b" has the value "a=b".
    EXPECT_EQ(form_urldecode_pairs("stream=a+b&x=%41&&=v&novalue&k=a=b"),
              (Pairs{{"stream", "a b"}, {"x", "A"}, {"", "v"}, {"novalue", ""}, {"k", "a=b"}}));
    EXPECT_EQ(form_urldecode_pairs(""), Pairs{});
    // A decoded byte that is not valid UTF-8 becomes U+FFFD, and the x after it survives.
    EXPECT_EQ(form_urldecode_pairs("s=%FFx"), (Pairs{{"s", "\xEF\xBF\xBDx"}}));
    // A sequence cut after two of its three bytes gives one replacement character, not one per
    // byte.
    EXPECT_EQ(form_urldecode_pairs("s=%E2%82"), (Pairs{{"s", "\xEF\xBF\xBD"}}));
    EXPECT_EQ(form_urldecode_pairs("s=%E2%82%AC"), (Pairs{{"s", "\xE2\x82\xAC"}}));
}

// Undoes the escapes of tests/data/url-cases.txt.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is copied.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char kind = text[++i];
        if (kind == 't') {
            out += '\t';
        } else if (kind == 'n') {
            out += '\n';
        } else if (kind == 'x' && i + 2 < text.size()) {
            // With i on the "x", the two digits sit at i + 1 and i + 2. They must be hex, since
            // std::stoi throws when it finds nothing to convert.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // Leaves i on the second digit; the loop's own step then moves past it.
            i += 2;
        } else {
            // A doubled backslash lands here and yields one. So does an "x" with fewer than two
            // characters after it, which yields a plain "x".
            out += kind;
        }
    }
    return out;
}

struct BrowserCase {
    std::string input;
    std::string base;      // empty: none
    std::string expected;  // "!": the parse fails
};

std::vector<BrowserCase> browser_cases() {
    std::ifstream in(URL_CASES_FILE);
    std::vector<BrowserCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab1 = line.find('\t');
        // With no first tab, npos + 1 wraps to 0 and the search just runs from the start again;
        // the check below then drops the line.
        std::size_t tab2 = line.find('\t', tab1 + 1);
        // Lines without two tabs, blank ones included, are skipped without a report.
        if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
        // Splitting comes before unescaping, so a tab written as an escape inside a field is not
        // taken for a separator.
        cases.push_back({unescape(line.substr(0, tab1)), unescape(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                         unescape(line.substr(tab2 + 1))});
    }
    return cases;
}

// The expectations come from a browser's URL parser (see tests/data/make-url-cases.js).
TEST(UrlTest, MatchesABrowserOnTheRecordedTable) {
    auto cases = browser_cases();
    // An unreadable file gives an empty list, and the loop below would then pass without checking
    // anything.
    ASSERT_FALSE(cases.empty()) << "cannot read " << URL_CASES_FILE;
    for (const auto& c : cases) {
        SCOPED_TRACE("input \"" + c.input + "\" base \"" + c.base + "\"");
        // Starts empty because the value comes from one of two calls; both branches fill it before
        // it is read.
        std::optional<Result<Url>> result;
        if (c.base.empty()) {
            result.emplace(Url::parse(c.input));
        } else {
            auto base = Url::parse(c.base);
            ASSERT_TRUE(base.ok()) << base.error();
            result.emplace(base->join(c.input));
        }
        if (c.expected == "!") {
            EXPECT_FALSE(result->ok()) << (*result)->to_string();
            continue;
        }
        ASSERT_TRUE(result->ok()) << result->error();
        EXPECT_EQ((*result)->to_string(), c.expected);
        // A URL's own serialisation parses back to the same URL.
        auto again = Url::parse((*result)->to_string());
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(again->to_string(), c.expected);
    }
}

}  // namespace
}  // namespace url
