/*
 * Reads JSON text into a tree of Json values by recursive descent in a single pass. Json::parse
 * starts a Parser whose methods all advance the same cursor; value() picks the form from the next
 * character and calls itself for members and elements. Failures throw with the offset reached.
 */
#include "mini_json.hpp"

#include <cstdlib>
#include <stdexcept>

namespace plokk_test {
namespace {

struct Parser {
    // Held by reference, so the text must outlive the parser.
    const std::string& s;
    std::size_t i = 0;

    void ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    [[noreturn]] void fail() { throw std::runtime_error("bad json at " + std::to_string(i)); }
    void expect(char c) {
        // Whitespace is skipped here, so callers need not do it before punctuation.
        ws();
        if (i >= s.size() || s[i] != c) fail();
        ++i;
    }
    std::string str() {
        expect('"');
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c == '\\') {
                if (i >= s.size()) fail();
                const char e = s[i++];
                switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    const unsigned code = static_cast<unsigned>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
                    i += 4;
                    out += code < 0x80 ? static_cast<char>(code) : '?';
                    break;
                }
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                default: out += e; break;
                }
            } else {
                out += c;
            }
        }
        expect('"');
        return out;
    }
    Json value() {
        ws();
        if (i >= s.size()) fail();
        Json j;
        const char c = s[i];
        if (c == '{') {
            ++i;
            j.type = Json::Type::OBJECT;
            ws();
            // Reading s[i] at the very end yields a null character, so truncated input matches
            // nothing here and fails in the next expect().
            if (s[i] == '}') { ++i; return j; }
            for (;;) {
                std::string k = str();
                expect(':');
                // With a duplicate key the later value wins.
                j.object[k] = value();
                ws();
                if (s[i] == ',') { ++i; continue; }
                expect('}');
                return j;
            }
        }
        if (c == '[') {
            ++i;
            j.type = Json::Type::ARRAY;
            ws();
            if (s[i] == ']') { ++i; return j; }
            for (;;) {
                j.array.push_back(value());
                ws();
                if (s[i] == ',') { ++i; continue; }
                expect(']');
                return j;
            }
        }
        if (c == '"') {
            j.type = Json::Type::STRING;
            j.string = str();
            return j;
        }
        if (s.compare(i, 4, "true") == 0) { i += 4; j.type = Json::Type::BOOL; j.boolean = true; return j; }
        if (s.compare(i, 5, "false") == 0) { i += 5; j.type = Json::Type::BOOL; return j; }
        // Json starts out as NUL, so nothing needs setting.
        if (s.compare(i, 4, "null") == 0) { i += 4; return j; }
        char* end = nullptr;
        // strtod finds the end of the number itself, and the cursor then moves there.
        j.number = std::strtod(s.c_str() + i, &end);
        if (end == s.c_str() + i) fail();
        i = static_cast<std::size_t>(end - s.c_str());
        j.type = Json::Type::NUMBER;
        return j;
    }
};

}  // namespace

Json Json::parse(const std::string& text) {
    Parser p{text};
    Json j = p.value();
    return j;
}

}  // namespace plokk_test
