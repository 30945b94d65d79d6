/*
 * Parses the bytes on their own, then joins them to each fixed base, and sends every URL that
 * results through the same round-trip check; the first message stops the run and becomes the
 * return value.
 */
#include "fuzz_entry.hpp"

#include <string_view>

#include "url/url.hpp"

namespace url_test {
namespace {

std::optional<std::string> check_round_trip(const url::Url& parsed, std::string_view input) {
    std::string text = parsed.to_string();
    auto again = url::Url::parse(text);
    if (!again) {
        return "serialisation \"" + text + "\" of \"" + std::string(input) + "\" does not parse: " + again.error();
    }
    if (again->to_string() != text) {
        return "serialisation \"" + text + "\" of \"" + std::string(input) + "\" parses to \"" +
               again->to_string() + "\"";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> fuzz_one(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // A rejected input is no failure: only a URL that parses has a promise to keep.
    if (auto parsed = url::Url::parse(input)) {
        if (auto broken = check_round_trip(*parsed, input)) return broken;
    }
    // The bases differ in shape: with a host, without one, and with a path that has no leading
    // slash.
    static const char* const BASES[] = {"http://h/a/b?q#f", "quendal://open/x/", "quendal:open", "file:///c:/a/",
                                         "quendal:/a/b"};
    for (const char* base_text : BASES) {
        auto base = url::Url::parse(base_text);
        if (!base) return std::string("base does not parse: ") + base_text;
        if (auto joined = base->join(input)) {
            if (auto broken = check_round_trip(*joined, input)) return broken;
        }
    }
    return std::nullopt;
}

}  // namespace url_test
