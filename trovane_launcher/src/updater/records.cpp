/*
 * Reads release manifests and the installed-version record from JSON into structs, writes that
 * record back, and holds the checks for versions, digests, URLs and paths. parse_tree builds a
 * JsonNode tree with byte positions, read_record walks it with a table of fields, and a Reader
 * turns positions into the line and column of a failure. Parsing checks only shape, types and
 * number ranges, so a caller must apply the validate functions before using a value as a name or
 * path. Saving goes through a synced temporary file, and current.json is replaced last.
 */
#include "updater/records.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <variant>

#include "platform/platform.hpp"
#include "updater/install_dir.hpp"

namespace trovane {
namespace {

// ---------------------------------------------------------------------------
// A JSON tree that keeps what the typed readers need and a plain DOM loses:
// repeated keys and the reader's position at each value.

struct JsonNode {
    enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    std::string text;
    // The tree nests by value: std::vector may be declared with the still incomplete JsonNode, so
    // destroying the root destroys every level below it.
    std::vector<JsonNode> items;
    struct Key {
        std::string text;
        std::size_t end = 0;  // bytes read after the key
    };
    // keys and values run in parallel: key m belongs to value m. A map would drop the repeats that
    // read_record has to report.
    std::vector<Key> keys;       // object keys, repeats included, in order
    std::vector<JsonNode> values;  // the value of each key
    std::size_t position = 0;  // bytes read when the value was seen
    std::size_t end = 0;       // bytes read after a container's closing bracket
};

// An input iterator that records how far the JSON lexer has read.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Copies of the iterator share one high-water mark through this pointer, so the position
    // survives however the parser copies or moves its iterators. The pointed-to variable must
    // outlive them.
    CountingIterator(const char* at, const char** high) : at_(at), high_(high) {}
    const char& operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        // The mark only moves forward, so a copy that lags behind cannot lower it.
        if (at_ > *high_) *high_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char** high_;
};

std::string line_and_column(std::string_view input, std::size_t offset) {
    offset = std::min(offset, input.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (input[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// The event handler that nlohmann's sax_parse calls while it reads. Each event adds one node to
// the tree; returning false stops the parse, and error() then holds the reason. input_ and the
// variable behind high_ must outlive the builder.
class TreeBuilder {
public:
    TreeBuilder(std::string_view input, const char** high) : input_(input), high_(high) {}

    bool null() { return add_scalar(JsonNode{}); }
    bool boolean(bool value) {
        JsonNode n;
        n.kind = JsonNode::Kind::Bool;
        n.boolean = value;
        return add_scalar(std::move(n));
    }
    bool number_integer(std::int64_t value) {
        JsonNode n;
        n.kind = JsonNode::Kind::Integer;
        n.integer = value;
        return add_number(std::move(n));
    }
    bool number_unsigned(std::uint64_t value) {
        JsonNode n;
        n.kind = JsonNode::Kind::Unsigned;
        n.unsigned_integer = value;
        return add_number(std::move(n));
    }
    // nlohmann also reports integers that do not fit in 64 bits here, so 18446744073709551616
    // becomes a Float and is later refused as a wrong type instead of wrapping around.
    bool number_float(double value, const std::string&) {
        JsonNode n;
        n.kind = JsonNode::Kind::Float;
        n.floating = value;
        return add_number(std::move(n));
    }
    bool string(std::string& value) {
        JsonNode n;
        n.kind = JsonNode::Kind::String;
        n.text = std::move(value);
        return add_scalar(std::move(n));
    }
    // JSON text has no binary values; the handler interface requires the method all the same.
    bool binary(std::vector<std::uint8_t>&) { return false; }
    bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
    bool end_array() { return close(); }
    bool key(std::string& key) {
        // The lexer stops right after a key's closing quote, so consumed() is the position a
        // duplicate field is reported at. The matching value arrives with the next event and goes
        // to the same index of values.
        stack_.back()->keys.push_back(JsonNode::Key{std::move(key), consumed()});
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: <description>"
        std::string what = ex.what();
        // The first ": " ends the library's own prefix with its position. Only the description
        // after it is kept, and line_and_column adds the position in the form all the other
        // failures use.
        std::size_t colon = what.find(": ");
        std::string description = colon == std::string::npos ? what : what.substr(colon + 2);
        error_ = description + line_and_column(input_, position);
        return false;
    }

    // Moves the tree out, so it can be taken once, after a successful parse.
    JsonNode take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    std::size_t consumed() const { return static_cast<std::size_t>(*high_ - input_.data()); }

    // The lexer reads one byte past a number before it reports it.
    bool add_number(JsonNode n) {
        // In "[12," the comma has been read when 12 is reported: consumed() is 4, the last byte is
        // no part of a number, and the position becomes 3, just after the 2. A number that ends
        // the input has no such extra byte, and its position stays as it is.
        std::size_t at = consumed();
        if (at > 0) {
            char last = input_[at - 1];
            bool part_of_number = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                                  last == '+' || last == '-';
            if (!part_of_number) --at;
        }
        n.position = at;
        return place(std::move(n)) != nullptr;
    }
    bool add_scalar(JsonNode n) {
        n.position = consumed();
        return place(std::move(n)) != nullptr;
    }
    bool open(JsonNode::Kind kind) {
        // The tree is destroyed one stack frame per level, so its depth is bounded.
        if (stack_.size() >= JSON_DEPTH_LIMIT) {
            // The parser does not call parse_error when a handler refuses an event, so the message
            // has to be set here.
            error_ = "recursion limit exceeded" + line_and_column(input_, consumed());
            return false;
        }
        JsonNode n;
        n.kind = kind;
        n.position = consumed();
        JsonNode* placed = place(std::move(n));
        // The pointer stays valid while the container is open. Only the innermost open container
        // gains elements, so a growing vector moves just closed children, which are no longer on
        // the stack.
        stack_.push_back(placed);
        return true;
    }
    bool close() {
        // The end is taken after the closing bracket; a missing field is reported there, since it
        // has no position of its own.
        stack_.back()->end = consumed();
        stack_.pop_back();
        return true;
    }
    // Puts a node where the parser currently is: the root when nothing is open, the next item of
    // an array, or the value for the key just seen in an object. The returned address is what
    // open() pushes on the stack.
    JsonNode* place(JsonNode n) {
        if (stack_.empty()) {
            root_ = std::move(n);
            return &root_;
        }
        JsonNode* parent = stack_.back();
        if (parent->kind == JsonNode::Kind::Array) {
            parent->items.push_back(std::move(n));
            return &parent->items.back();
        }
        parent->values.push_back(std::move(n));
        return &parent->values.back();
    }

    std::string_view input_;
    const char** high_;
    JsonNode root_;
    std::vector<JsonNode*> stack_;
    std::string error_;
};

Result<JsonNode> parse_tree(std::string_view input) {
    // The mark starts at the first byte, so consumed() is 0 until the lexer reads. Builder and
    // iterators share this one variable.
    const char* high = input.data();
    TreeBuilder builder(input, &high);
    CountingIterator first(input.data(), &high);
    CountingIterator last(input.data() + input.size(), &high);
    // sax_parse is strict by default: anything but white space after the top value is an error
    // too.
    bool ok = nlohmann::json::sax_parse(first, last, &builder);
    if (!ok) return fail(builder.error());
    return builder.take_root();
}

// ---------------------------------------------------------------------------
// Typed reading with the descriptions a strict record reader gives.

std::string format_float(double value) {
    char buf[64];
    // Seventeen significant digits are enough to tell any two doubles apart. A whole number such
    // as 1.0 prints as "1", so ".0" is added to keep it distinct from an integer in the message.
    std::snprintf(buf, sizeof buf, "%.17g", value);
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Names a value for failure messages. Scalars show their content, while arrays and objects show
// only their kind, which keeps a large subtree out of the text.
std::string describe(const JsonNode& n) {
    switch (n.kind) {
        case JsonNode::Kind::Null:
            return "null";
        case JsonNode::Kind::Bool:
            return std::string("boolean `") + (n.boolean ? "true" : "false") + "`";
        case JsonNode::Kind::Integer:
            return "integer `" + std::to_string(n.integer) + "`";
        case JsonNode::Kind::Unsigned:
            return "integer `" + std::to_string(n.unsigned_integer) + "`";
        case JsonNode::Kind::Float:
            return "floating point `" + format_float(n.floating) + "`";
        case JsonNode::Kind::String: {
            std::string out = "string \"";
            for (char c : n.text) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            return out + "\"";
        }
        case JsonNode::Kind::Array:
            return "sequence";
        case JsonNode::Kind::Object:
            return "map";
    }
    return "value";
}

// Checks the type of one node at a time and words the failures. It keeps only a view of the input,
// to turn offsets into lines and columns, so that text must outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view input) : input_(input) {}

    Failure invalid_type(const JsonNode& n, std::string_view expected) const {
        return fail("invalid type: " + describe(n) + ", expected " + std::string(expected) + at(n.position));
    }
    Failure invalid_value(const JsonNode& n, std::string_view expected) const {
        return fail("invalid value: " + describe(n) + ", expected " + std::string(expected) + at(n.position));
    }
    Failure duplicate(const JsonNode::Key& key) const {
        return fail("duplicate field `" + key.text + "`" + at(key.end));
    }
    Failure missing(const JsonNode& object, std::string_view field) const {
        return fail("missing field `" + std::string(field) + "`" + at(object.end));
    }

    Result<std::string> text(const JsonNode& n) const {
        if (n.kind != JsonNode::Kind::String) return invalid_type(n, "a string");
        return n.text;
    }
    Result<std::optional<std::string>> optional_text(const JsonNode& n) const {
        // An explicit null means the same as a field left out: no value.
        if (n.kind == JsonNode::Kind::Null) return std::optional<std::string>();
        auto t = text(n);
        if (!t) return t.failure();
        return std::optional<std::string>(std::move(t.value()));
    }
    // Accepts an integer from 0 to max. A number of the wrong size or sign is an invalid value,
    // while floats, strings and other kinds are an invalid type; 1.0 is therefore refused even
    // though it is whole.
    Result<std::uint64_t> unsigned_number(const JsonNode& n, std::uint64_t max, std::string_view expected) const {
        if (n.kind == JsonNode::Kind::Unsigned) {
            if (n.unsigned_integer > max) return invalid_value(n, expected);
            return n.unsigned_integer;
        }
        // nlohmann sends numbers with a minus sign through this kind: -1 is refused, and -0 is
        // read as 0. The sign is tested before the cast, which would turn a negative number into a
        // huge one.
        if (n.kind == JsonNode::Kind::Integer) {
            if (n.integer < 0 || static_cast<std::uint64_t>(n.integer) > max) return invalid_value(n, expected);
            return static_cast<std::uint64_t>(n.integer);
        }
        return invalid_type(n, expected);
    }

private:
    std::string at(std::size_t offset) const { return line_and_column(input_, offset); }
    std::string_view input_;
};

// One record field: its name, whether it is required, and how its value is read.
template <class Record>
struct Field {
    const char* name;
    bool required;
    // A plain function pointer, which the lambdas in the tables convert to because they capture
    // nothing.
    Status (*read)(const Reader&, const JsonNode&, Record&);
};

// Fills a record from an object node in document order, so the first bad or repeated field in the
// text is the one reported. Missing fields are looked for only after that, in table order. N is
// deduced from the table, so adding a row is enough to read a new field.
template <class Record, std::size_t N>
Result<Record> read_record(const Reader& reader, const JsonNode& node, const char* struct_name,
                           const Field<Record> (&fields)[N]) {
    if (node.kind != JsonNode::Kind::Object) return reader.invalid_type(node, struct_name);
    Record record{};
    bool seen[N] = {};
    for (std::size_t m = 0; m < node.keys.size(); ++m) {
        // A key that matches no row is skipped without looking at its value, so documents may
        // carry extra fields, even repeated ones.
        for (std::size_t i = 0; i < N; ++i) {
            if (node.keys[m].text != fields[i].name) continue;
            // The repeat is found only when its key is reached: {"url":1,"url":"a"} fails on the
            // type of the first value, not on the duplicate.
            if (seen[i]) return reader.duplicate(node.keys[m]);
            seen[i] = true;
            TROVANE_TRY(fields[i].read(reader, node.values[m], record));
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i]) return reader.missing(node, fields[i].name);
    }
    return record;
}

// #member makes the JSON key from the member's name, so renaming a struct member changes the
// document format as well. Null is refused here; the optional variant below takes it as no value.
#define TROVANE_TEXT_FIELD(Record, member, required)                                        \
    Field<Record> {                                                                         \
        #member, required, [](const Reader& r, const JsonNode& n, Record& rec) -> Status {  \
            auto v = r.text(n);                                                             \
            if (!v) return v.failure();                                                     \
            rec.member = std::move(v.value());                                              \
            return {};                                                                      \
        }                                                                                   \
    }

#define TROVANE_OPTIONAL_TEXT_FIELD(Record, member)                                         \
    Field<Record> {                                                                         \
        #member, false, [](const Reader& r, const JsonNode& n, Record& rec) -> Status {     \
            auto v = r.optional_text(n);                                                    \
            if (!v) return v.failure();                                                     \
            rec.member = std::move(v.value());                                              \
            return {};                                                                      \
        }                                                                                   \
    }

const Field<Artifact> ARTIFACT_FIELDS[] = {
    TROVANE_TEXT_FIELD(Artifact, url, true),
    Field<Artifact>{"size", false,
                    [](const Reader& r, const JsonNode& n, Artifact& rec) -> Status {
                        if (n.kind == JsonNode::Kind::Null) {
                            rec.size.reset();
                            return {};
                        }
                        // The limit is the whole 64-bit range, so only negative numbers and other
                        // types fail here. Limits on the package size have to be applied to the
                        // value afterwards.
                        auto v = r.unsigned_number(n, std::numeric_limits<std::uint64_t>::max(), "u64");
                        if (!v) return v.failure();
                        rec.size = v.value();
                        return {};
                    }},
    TROVANE_TEXT_FIELD(Artifact, archive_sha256, true),
    TROVANE_TEXT_FIELD(Artifact, executable, true),
    TROVANE_TEXT_FIELD(Artifact, executable_sha256, true),
    TROVANE_OPTIONAL_TEXT_FIELD(Artifact, app_bundle),
};

Result<Artifact> read_artifact(const Reader& reader, const JsonNode& node) {
    return read_record(reader, node, "struct Artifact", ARTIFACT_FIELDS);
}

const Field<ReleaseManifest> MANIFEST_FIELDS[] = {
    Field<ReleaseManifest>{"schema_version", true,
                           [](const Reader& r, const JsonNode& n, ReleaseManifest& rec) -> Status {
                               // The range is checked before the cast below, so 4294967296 fails
                               // instead of being cut down to 0. Which schema versions are
                               // supported is not decided here.
                               auto v = r.unsigned_number(n, std::numeric_limits<std::uint32_t>::max(), "u32");
                               if (!v) return v.failure();
                               rec.schema_version = static_cast<std::uint32_t>(v.value());
                               return {};
                           }},
    TROVANE_TEXT_FIELD(ReleaseManifest, version, true),
    Field<ReleaseManifest>{"artifacts", true,
                           [](const Reader& r, const JsonNode& n, ReleaseManifest& rec) -> Status {
                               if (n.kind != JsonNode::Kind::Object) return r.invalid_type(n, "a map");
                               for (std::size_t m = 0; m < n.keys.size(); ++m) {
                                   const std::string& target = n.keys[m].text;
                                   // Every listed target must be a complete artifact: one
                                   // malformed entry fails the whole manifest, even when it is for
                                   // another platform.
                                   auto artifact = read_artifact(r, n.values[m]);
                                   if (!artifact) return artifact.failure();
                                   auto existing = std::find_if(
                                       rec.artifacts.begin(), rec.artifacts.end(),
                                       [&](const auto& entry) { return entry.first == target; });
                                   // Targets are map keys, not record fields, so a repeat is no
                                   // error: the later artifact replaces the earlier one and keeps
                                   // its place in the list.
                                   if (existing != rec.artifacts.end()) {
                                       existing->second = std::move(artifact.value());
                                   } else {
                                       rec.artifacts.emplace_back(target, std::move(artifact.value()));
                                   }
                               }
                               return {};
                           }},
};

const Field<InstalledRelease> INSTALLED_FIELDS[] = {
    TROVANE_TEXT_FIELD(InstalledRelease, version, true),
    TROVANE_TEXT_FIELD(InstalledRelease, target, true),
    TROVANE_TEXT_FIELD(InstalledRelease, archive_sha256, true),
    TROVANE_TEXT_FIELD(InstalledRelease, executable, true),
    TROVANE_TEXT_FIELD(InstalledRelease, executable_sha256, true),
    TROVANE_OPTIONAL_TEXT_FIELD(InstalledRelease, app_bundle),
};

#undef TROVANE_TEXT_FIELD
#undef TROVANE_OPTIONAL_TEXT_FIELD

// Appends text as a quoted JSON string. Bytes from 0x20 up, apart from the quote and the
// backslash, pass through unchanged, so the text must already be UTF-8 for the result to be valid
// JSON.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr const char* HEX = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes above 0x7F are negative; without the cast they would
        // pass the test for control characters below.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Cuts the text at each separator and keeps empty pieces, so callers can refuse or skip them:
// "a//b" cut at "/" gives "a", "" and "b", and an empty text gives one empty piece. The pieces are
// views into the text and live no longer than it does.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The index runs one past the last byte so that the final piece is emitted as well; the size
    // test comes first and keeps text[i] in range.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

}  // namespace

const Artifact* ReleaseManifest::artifact_for(std::string_view target) const {
    for (const auto& [key, artifact] : artifacts) {
        // Targets are compared exactly, case included. The pointer refers into artifacts and is
        // valid only until that list changes or is destroyed.
        if (key == target) return &artifact;
    }
    return nullptr;
}

Result<ReleaseManifest> parse_release_manifest(std::string_view json) {
    auto tree = parse_tree(json);
    if (!tree) return tree.failure();
    return read_record(Reader(json), tree.value(), "struct ReleaseManifest", MANIFEST_FIELDS);
}

Result<InstalledRelease> parse_installed_release(std::string_view json) {
    // The size is checked before parsing, so an oversized record never builds a tree.
    if (json.size() > INSTALLED_RECORD_SIZE_LIMIT) {
        return fail("document larger than " + std::to_string(INSTALLED_RECORD_SIZE_LIMIT) + " bytes" +
                    line_and_column(json, INSTALLED_RECORD_SIZE_LIMIT));
    }
    auto tree = parse_tree(json);
    if (!tree) return tree.failure();
    return read_record(Reader(json), tree.value(), "struct InstalledRelease", INSTALLED_FIELDS);
}

// Written by hand so that key order and layout stay fixed. The keys must match INSTALLED_FIELDS,
// or the launcher could not read back its own record.
std::string serialize_installed_release(const InstalledRelease& record) {
    std::string out = "{\n";
    auto line = [&](const char* key, const std::optional<std::string>& value, bool last) {
        out += "  \"";
        out += key;
        out += "\": ";
        if (value) {
            append_json_string(out, *value);
        } else {
            // Only app_bundle can be absent; the other members always convert to a present value.
            // The reader takes null as absent, so the record survives a round trip.
            out += "null";
        }
        out += last ? "\n" : ",\n";
    };
    line("version", record.version, false);
    line("target", record.target, false);
    line("archive_sha256", record.archive_sha256, false);
    line("executable", record.executable, false);
    line("executable_sha256", record.executable_sha256, false);
    line("app_bundle", record.app_bundle, true);
    out += "}";
    return out;
}

// A missing, unreadable, oversized or malformed record all give no value; a caller cannot tell
// them apart and sees no installed version.
std::optional<InstalledRelease> read_installed_release(const std::filesystem::path& install_dir) {
    std::error_code ec;
    platform::File file = platform::open_for_reading(join_path(install_dir, CURRENT_FILE_NAME), ec);
    if (ec) return std::nullopt;
    // At most one byte over the limit is read: enough to know the record is too large.
    std::string bytes;
    char buffer[8192];
    while (bytes.size() <= INSTALLED_RECORD_SIZE_LIMIT) {
        // The loop condition keeps want at 1 or more, so a read of 0 bytes can only mean the end
        // of the file. Short reads are simply continued.
        std::size_t want = std::min(sizeof buffer, INSTALLED_RECORD_SIZE_LIMIT + 1 - bytes.size());
        std::size_t n = file.read(buffer, want, ec);
        if (ec) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    auto record = parse_installed_release(bytes);
    if (!record) return std::nullopt;
    return std::move(record.value());
}

std::optional<std::string> read_installed_version(const std::filesystem::path& install_dir) {
    auto record = read_installed_release(install_dir);
    if (!record) return std::nullopt;
    return std::move(record->version);
}

// Writes the new record beside the old one and then swaps it in, so a failure before the swap
// leaves current.json as it was. The temporary name is the same for each call, so two writers for
// one folder must not overlap.
Status write_installed_release(const std::filesystem::path& install_dir, const InstalledRelease& record) {
    const std::string bytes = serialize_installed_release(record);
    const auto tmp = join_path(install_dir, CURRENT_TMP_FILE_NAME);
    const auto current = join_path(install_dir, CURRENT_FILE_NAME);
    {
        std::error_code ec;
        platform::File file = platform::create_file(tmp, ec);
        if (!ec) ec = file.write_all(bytes.data(), bytes.size());
        // The record must be on the disk before it replaces the old one.
        if (!ec) ec = file.sync();
        if (ec) return fail("Could not save installed version: " + os_error_text(ec));
    }
    // The block above ends the file object's lifetime first, so the temporary file is no longer
    // held by it when it is moved over the record.
    if (auto ec = platform::replace_file(tmp, current)) {
        return fail("Could not activate installed version metadata: " + os_error_text(ec));
    }
    return {};
}

// Changes only the letters A to Z, whatever the locale, and does not check that the text is
// hexadecimal; is_valid_digest does that.
std::string to_lowercase_hex(std::string_view digest) {
    std::string out(digest);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_valid_digest(std::string_view digest) {
    // A SHA-256 digest is 32 bytes, hence 64 digits. Both cases are accepted, so digests have to
    // be compared with equals_ignore_ascii_case.
    if (digest.size() != 64) return false;
    for (char ch : digest) {
        auto c = static_cast<unsigned char>(ch);
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && to_lowercase_hex(a) == to_lowercase_hex(b);
}

// Resolves a name against the release folder. The name itself is not checked here;
// validate_artifact_url is the check that keeps it relative.
Result<Url> resolve_release_url(std::string_view release_url, std::string_view name) {
    auto base = Url::parse(release_url);
    if (!base) return fail("Invalid release URL: " + base.error());
    if (base->scheme() != "http" && base->scheme() != "https") {
        return fail("The release URL must use http or https.");
    }
    // Relative resolution drops what follows the base's last slash: "m.json" against "/stable"
    // would give "/m.json", and with the slash added it gives "/stable/m.json".
    if (base->path().empty() || base->path().back() != '/') base->set_path(base->path() + "/");
    auto resolved = base->join(name);
    if (!resolved) return fail("Invalid artifact URL in manifest: " + resolved.error());
    return std::move(resolved).value();
}

// Accepts 1 to 128 ASCII letters, digits and "+-._". "1.2.0" passes; "1.2." fails because of its
// last dot and "con.1" because its stem is a device name.
Status validate_version(std::string_view version) {
    bool ok = !version.empty() && version.size() <= 128 && version != "." && version != "..";
    for (char ch : version) {
        auto c = static_cast<unsigned char>(ch);
        ok = ok && (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_');
    }
    // The version names a folder: it must stay that folder on Windows too.
    if (!ok || is_special_on_windows(version)) return fail("The release version contains unsafe characters.");
    return {};
}

// True for a name Windows would not keep as an ordinary file or folder of that name. The answer is
// the same on every system, so a release is accepted or refused alike everywhere.
bool is_special_on_windows(std::string_view name) {
    if (name.empty()) return false;
    if (name.find(':') != std::string_view::npos) return true;
    // Windows drops trailing dots and spaces, so such a name would end up as a different one.
    if (name.back() == '.' || name.back() == ' ') return true;
    // A device name counts with any extension and in any case: "nul.txt" gives the stem "nul",
    // which matches NUL below.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    static constexpr std::string_view DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : DEVICES) {
        if (upper == device) return true;
    }
    if (upper.rfind("COM", 0) != 0 && upper.rfind("LPT", 0) != 0) return false;
    // The prefix test above guarantees three bytes, so substr cannot throw. "COM1" leaves "1" and
    // is special; "COM10" leaves "10" and plain "COM" leaves nothing, and both are ordinary names.
    std::string_view number = std::string_view(upper).substr(3);
    // One digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3 in UTF-8).
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

Status validate_artifact_url(std::string_view url) {
    bool ok = !url.empty() && url.front() != '/';
    for (char ch : url) {
        auto c = static_cast<unsigned char>(ch);
        // The allowed set has no colon, percent sign, question mark or backslash, so a scheme, an
        // encoded dot, a query or a Windows separator cannot get through.
        ok = ok && (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '_');
    }
    if (ok) {
        for (auto piece : split_any(url, "/")) {
            // Empty pieces are refused, which rules out doubled slashes and a slash at the end:
            // "a//b.zip" and "a/" both fail.
            ok = ok && !piece.empty() && piece != "." && piece != "..";
        }
    }
    if (!ok) return fail("The artifact URL must be a safe path relative to the manifest.");
    return {};
}

// Rebuilds the path from its checked pieces, with either slash as separator on every system:
// "bin\\game.exe" and "bin//game.exe" both give bin / game.exe. A path that is returned holds at
// least one name.
Result<std::filesystem::path> validate_relative_path(std::string_view text) {
    static const std::string UNSAFE = "The executable path in the manifest is unsafe.";
    if (text.empty()) return fail(UNSAFE);
    // A drive ("C:"), a root, a UNC share or a device path ("\\?\", "\\.\")
    // all start with a letter and a colon or with a separator.
    auto first = static_cast<unsigned char>(text[0]);
    bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    if (letter && text.size() >= 2 && text[1] == ':') return fail(UNSAFE);
    if (text[0] == '/' || text[0] == '\\') return fail(UNSAFE);
    std::filesystem::path out;
    bool first_piece = true;
    for (auto piece : split_any(text, "/\\")) {
        if (piece.empty()) continue;
        // Any ".." is refused, even one that would stay inside, as in "bin/../game.exe".
        if (piece == "..") return fail(UNSAFE);
        if (piece == ".") {
            // A "." is dropped further in but refused at the start: "bin/./game" passes and
            // "./game" does not. This also keeps "." alone from giving an empty path.
            if (first_piece) return fail(UNSAFE);
            continue;
        }
        // A drive further in ("bin/D:tools/x.exe") would replace the version folder
        // when the path is joined on Windows, and "game.exe:payload" names an NTFS
        // stream: refused on every system, as in package entry names.
        if (piece.find(':') != std::string_view::npos) return fail(UNSAFE);
        first_piece = false;
        out /= path_from_utf8(std::string(piece));
    }
    return out;
}

// Looks at the last real name only, so "Game.app/" and "Game.app/." both count. The comparison is
// case-sensitive, and a bare ".app" has no stem and does not count.
bool has_app_extension(std::string_view bundle) {
    std::string_view last;
    for (auto piece : split_any(bundle, "/\\")) {
        if (!piece.empty() && piece != ".") last = piece;
    }
    if (last == "..") return false;
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return last.substr(dot + 1) == "app";
}

// Succeeds only when no bundle is declared. A declared one always fails, and the folder is
// examined just to choose between the two messages.
Status check_app_bundle(const std::filesystem::path& folder, const std::optional<std::string>& bundle) {
    if (!bundle) return {};
    // The path is checked before it is joined to the folder, so the test below cannot look outside
    // it through "..".
    auto relative = validate_relative_path(*bundle);
    if (!relative) return relative.failure();
    std::error_code ec;
    if (std::filesystem::is_directory(folder / relative.value(), ec)) {
        return fail("A macOS app bundle cannot be installed on this platform.");
    }
    return fail("The package does not contain its declared app bundle: " + *bundle);
}

}  // namespace trovane
