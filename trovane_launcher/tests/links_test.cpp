// Which arguments are links, and what the game receives for them.

#include <gtest/gtest.h>

#include "main/links.hpp"

namespace trovane {
namespace {

// One row of the table. The expected text is compared in full, so a row pins the scheme, host,
// path and escaping together.
struct LinkRow {
    std::string input;
    // An empty optional means the argument is refused; a link that is accepted but has no usable
    // stream expects its own input back instead.
    std::optional<std::string> expected;
};

class Links : public ::testing::TestWithParam<LinkRow> {};

// Runs once per row, and each row is parsed on its own, so rows can be added in any order.
TEST_P(Links, NormalisesStreamsAndPassesOtherLinksOn) {
    // The input is streamed into the failure message because the generated test names carry only
    // the row's index.
    EXPECT_EQ(parse_link(GetParam().input), GetParam().expected) << GetParam().input;
}

const std::optional<std::string> NONE;

// Stream values are decoded, trimmed and encoded again as a query. A plus is literal in a path, so
// a+b becomes a%2Bb, but is a space in a query, so q+r stays q+r. Trimming covers Unicode spaces
// such as %E2%80%83, and a blank first stream parameter gives way to the next one. A value that is
// blank or not valid UTF-8, such as %FF, leaves the link unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Links,
    ::testing::Values(
        LinkRow{"quendal://open/stream/abc", "quendal://open/?stream=abc"},
        LinkRow{"quendal://open/streams/abc/", "quendal://open/?stream=abc"},
        LinkRow{"quendal://open/?stream=abc", "quendal://open/?stream=abc"},
        LinkRow{"quendal://open?stream=%20abc%20", "quendal://open/?stream=abc"},
        LinkRow{"quendal://open/stream/a%20b", "quendal://open/?stream=a+b"},
        LinkRow{"quendal://open/stream/a/b", "quendal://open/?stream=a%2Fb"},
        LinkRow{"quendal://open/stream/a+b", "quendal://open/?stream=a%2Bb"},
        LinkRow{"quendal://open/stream/caf%C3%A9", "quendal://open/?stream=caf%C3%A9"},
        LinkRow{"quendal://open/stream/\xC3\xA9t\xC3\xA9", "quendal://open/?stream=%C3%A9t%C3%A9"},
        LinkRow{"quendal://open/stream/%E2%80%83x%E2%80%83", "quendal://open/?stream=x"},
        LinkRow{"quendal://open/?stream=+&stream=%20z", "quendal://open/?stream=z"},
        LinkRow{"quendal://open/?a=1&stream=q+r", "quendal://open/?stream=q+r"},
        LinkRow{"QUENDAL://open/stream/abc", "quendal://open/?stream=abc"},
        // Accepted unchanged, byte for byte.
        LinkRow{"quendal://open/watch?stream=abc", "quendal://open/watch?stream=abc"},
        LinkRow{"quendal://open/stream/", "quendal://open/stream/"},
        LinkRow{"quendal://open/stream/%20", "quendal://open/stream/%20"},
        LinkRow{"quendal://open/stream/%FF", "quendal://open/stream/%FF"},
        LinkRow{"quendal://open/Stream/abc", "quendal://open/Stream/abc"},
        LinkRow{"quendal://open/stream", "quendal://open/stream"},
        LinkRow{"quendal://open", "quendal://open"},
        LinkRow{"quendal://open/?stream=%20", "quendal://open/?stream=%20"},
        LinkRow{"https://www.trovane.example/profile", "https://www.trovane.example/profile"},
        LinkRow{"https://trovane.example:8443/x", "https://trovane.example:8443/x"},
        // Web front, normalised.
        LinkRow{"https://staging.trovane.example/stream/abc", "quendal://open/?stream=abc"},
        LinkRow{"https://WWW.Trovane.Example/streams/abc?x=1", "quendal://open/?stream=abc"},
        // Not links.
        LinkRow{"quendal://launch/stream/abc", NONE},
        LinkRow{"quendal:open", NONE},
        LinkRow{"quendal://OPEN/stream/abc", NONE},
        LinkRow{"http://www.trovane.example/stream/abc", NONE},
        LinkRow{"https://elsewhere.example/stream/abc", NONE},
        LinkRow{"not a url", NONE},
        LinkRow{"", NONE}));

}  // namespace
}  // namespace trovane
