/*
 * Gives components access to a rendered element's scroll position, box and focus, and to the name,
 * metadata and contents of a chosen file. Element calls go through a shared document cell and look
 * the node up by id each time, since it may have been removed meanwhile. Scroll limits come from
 * one layout calculation, used both to report the range and to clamp requests. File calls prefer
 * contents already in memory and otherwise go to disk, with one UTF-8 check serving both names and
 * text.
 */
#include "ordane_native_dom/mounted.hpp"

#include <quarn_dom/resolve.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace ordane_native_dom {

namespace {

using ordane::MountedError;
using ordane::MountedResult;
using Unit = MountedResult<std::monostate>;

constexpr const char* NO_NODE = "Node does not exist";

template <class T>
MountedResult<T> no_node() {
    return MountedResult<T>::failure(MountedError{MountedError::Kind::OperationFailed, NO_NODE});
}

ordane::Future<Unit> done() { return ordane::Future<Unit>::ready(Unit::success({})); }

// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string valid_utf8(const std::string& bytes) {
    std::string out;
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        unsigned char c = (unsigned char)bytes[i];
        // The lead byte gives the sequence length; a stray continuation byte or a lead of 0xF8 and
        // above gives 0 and is replaced.
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = len != 0 && i + len <= n;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII characters.
        if (ok && len == 2) ok = c >= 0xC2;
        for (std::size_t k = 1; ok && k < len; ++k) ok = ((unsigned char)bytes[i + k] & 0xC0) == 0x80;
        if (ok && len >= 3) {
            // No overlong forms, no surrogates, nothing past U+10FFFF.
            unsigned char d = (unsigned char)bytes[i + 1];
            if (len == 3) ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
            else ok = !(c == 0xF0 && d < 0x90) && c <= 0xF4 && !(c == 0xF4 && d >= 0x90);
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so valid text right after a bad byte survives: E2 28 A1
            // becomes U+FFFD, "(", U+FFFD.
            ++i;
            continue;
        }
        out.append(bytes, i, len);
        i += len;
    }
    return out;
}

// A path's text: its bytes on POSIX, UTF-8 from the wide form on Windows.
std::string path_text(const std::filesystem::path& p) {
#ifdef _WIN32
    // A Windows name may hold an unpaired surrogate, which has no UTF-8 form (and on
    // which path::u8string throws): the system's conversion writes U+FFFD for it.
    const std::wstring& w = p.native();
    if (w.empty()) return {};
    // The first call only measures and the second fills the buffer. The length is passed
    // explicitly, so no terminator is counted or written.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
#else
    return p.string();
#endif
}

bool is_valid_utf8(const std::vector<std::uint8_t>& bytes) {
    std::string s(bytes.begin(), bytes.end());
    // A replaced byte turns into three, so any invalid input changes the text. A U+FFFD already
    // present in the input is copied unchanged and passes.
    return valid_utf8(s) == s;
}

ordane::Result<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
    using R = ordane::Result<std::vector<std::uint8_t>, std::string>;
    // Cleared so that an error left by an earlier call is not reported as this one's; where the C
    // library sets none, EIO stands in.
    errno = 0;
#ifdef _WIN32
    std::FILE* f = ::_wfopen(path.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) return R::failure(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may overwrite errno.
    int err = errno;
    std::fclose(f);
    if (failed) return R::failure(std::error_code(err ? err : EIO, std::generic_category()).message());
    return R::success(std::move(bytes));
}

}  // namespace

ordane::Point max_scroll_offset(const quarn_dom::Node& node) {
    const auto& l = node.final_layout;
    auto range = [](float content, float scrollbar, float box, float border) {
        float m = std::isnan(std::fmin(scrollbar, box)) ? scrollbar : std::min(scrollbar, box);
        // With content 500, scrollbar 15, box 200 and border 1 the range is 316; with content 100
        // the sum is -84 and the result 0. Keep 0.0f as the first argument: std::max returns it
        // when the sum is NaN, and scroll_to needs an upper bound that is not below zero.
        return double(std::max(0.0f, content + m - box + border));
    };
    return {range(l.content_size.width, l.scrollbar_size.width, l.size.width, l.border.right),
            range(l.content_size.height, l.scrollbar_size.height, l.size.height, l.border.bottom)};
}

// ---- mounted element ----------------------------------------------------------------------------

ordane::Future<MountedResult<ordane::Point>> MountedElement::scroll_offset() const {
    // The future holds its own share of the document and a copy of the id, so it does not depend
    // on this object staying alive. A node removed before the poll yields the failure.
    return ordane::Future<MountedResult<ordane::Point>>([doc = document_.share(), node = node_]() mutable {
        auto g = doc.inner();
        const quarn_dom::Node* n = g->get(node);
        if (!n) return no_node<ordane::Point>();
        return MountedResult<ordane::Point>::success({n->scroll_x, n->scroll_y});
    });
}

ordane::Future<MountedResult<ordane::Point>> MountedElement::scroll_size() const {
    return ordane::Future<MountedResult<ordane::Point>>([doc = document_.share(), node = node_]() mutable {
        auto g = doc.inner();
        const quarn_dom::Node* n = g->get(node);
        if (!n) return no_node<ordane::Point>();
        // Uses the layout as it stands; unlike scroll_to, no layout pass is run first.
        return MountedResult<ordane::Point>::success(max_scroll_offset(*n));
    });
}

ordane::Future<MountedResult<ordane::Rect>> MountedElement::get_client_rect() const {
    std::optional<quarn_dom::ClientRect> rect;
    {
        // Declared before the guard so that it is destroyed after it; both are gone before the
        // future is made.
        auto doc = document_.share();
        auto g = doc.inner();
        if (g->get(node_)) rect = g->client_rect_of(node_);
    }
    if (!rect) return ordane::Future<MountedResult<ordane::Rect>>::ready(no_node<ordane::Rect>());
    return ordane::Future<MountedResult<ordane::Rect>>::ready(
        MountedResult<ordane::Rect>::success({rect->x, rect->y, rect->width, rect->height}));
}

ordane::Future<Unit> MountedElement::scroll_into_view(ordane::ScrollBehavior) const {
    return ordane::Future<Unit>::ready(Unit::failure(MountedError{MountedError::Kind::NotSupported, {}}));
}

ordane::Future<Unit> MountedElement::scroll_to(double x, double y) const {
    auto doc = document_.share();
    // Must come before the mutable borrow. The dropped request still reports success, so the
    // caller cannot tell that nothing moved.
    if (doc.on_loan()) return done();
    auto g = doc.inner_mut();
    // The clamp below reads the final layout, so a stale one would limit the scroll by the old
    // content size. The node is looked up only after this pass.
    quarn_dom::resolve(*g, 0.0);
    if (quarn_dom::Node* n = g->get(node_)) {
        ordane::Point max = max_scroll_offset(*n);
        // A request that is not a number leaves that axis where it is.
        auto clamp = [](double v, double current, double hi) { return std::isnan(v) ? current : std::clamp(v, 0.0, hi); };
        // With a maximum of 316, a request for 1000 ends at 316 and one for -20 at 0.
        n->scroll_x = clamp(x, n->scroll_x, max.x);
        n->scroll_y = clamp(y, n->scroll_y, max.y);
    }
    if (g->shell) g->shell->request_redraw();
    return done();
}

ordane::Future<Unit> MountedElement::set_focus(bool focus) const {
    // Success here means queued, not applied: the node is not checked, and requests keep the order
    // in which they were made.
    focus_->requests.emplace_back(node_, focus);
    return done();
}

// ---- file data --------------------------------------------------------------------------------

std::string content_type_of(const std::filesystem::path& path) {
    std::string ext = path_text(path.extension());
    // The extension includes its dot, so this covers both a name without one and a name ending in
    // a bare dot. "photo.JPG" goes on as "jpg" and gives "image/jpeg".
    if (ext.size() < 2) return "application/octet-stream";
    ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    struct Entry {
        const char* ext;
        const char* type;
    };
    static constexpr Entry TYPES[] = {
        {"png", "image/png"},        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},        {"webp", "image/webp"},      {"svg", "image/svg+xml"},
        {"pdf", "application/pdf"},  {"txt", "text/plain"},       {"csv", "text/csv"},
        {"json", "application/json"}, {"zip", "application/zip"},
    };
    for (const auto& e : TYPES)
        if (ext == e.ext) return e.type;
    return "application/octet-stream";
}

std::string NativeFileData::name() const {
    std::filesystem::path last = path_.filename();
    // A path ending in a separator has an empty last part, and the dot entries name directories,
    // so none of these yields a file name.
    if (last.empty() || last == "." || last == "..") return {};
    return valid_utf8(path_text(last));
}

std::uint64_t NativeFileData::size() const {
    // Held contents decide the size even if the file on disk differs or is absent. Without them, a
    // failed query gives 0, the same as an empty file.
    if (contents_) return contents_->size();
    std::error_code ec;
    std::uintmax_t n = std::filesystem::file_size(path_, ec);
    return ec ? 0 : std::uint64_t(n);
}

std::uint64_t NativeFileData::last_modified() const {
#ifdef _WIN32
    // The C runtime's file times have whole seconds; the system keeps 100 ns ticks
    // since 1601.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return 0;
    ULARGE_INTEGER ticks;
    ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
    ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
    constexpr std::uint64_t UNIX_EPOCH = 116444736000000000ull;
    // An earlier time would wrap around in the unsigned subtraction. Ten thousand ticks make one
    // millisecond, so 25000 ticks past the epoch give 2.
    if (ticks.QuadPart < UNIX_EPOCH) return 0;
    return (ticks.QuadPart - UNIX_EPOCH) / 10000;
#else
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path_, ec);
    if (ec) return 0;
    // The file clock's epoch depends on the library, so the time is moved to the system clock,
    // which counts from 1970.
    auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
    // A time before 1970 would become a huge number once cast to unsigned.
    if (since.count() < 0) return 0;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
#endif
}

ordane::Future<ordane::Result<NativeFileData::Bytes, std::string>> NativeFileData::read_bytes() const {
    using R = ordane::Result<Bytes, std::string>;
    // Path and contents are captured by value, so the future can outlive this object. The disk is
    // read when the future runs, not at this call.
    return ordane::Future<R>([path = path_, contents = contents_]() -> R {
        if (contents) return R::success(*contents);
        return read_file(path);
    });
}

ordane::Stream<ordane::Result<NativeFileData::Bytes, std::string>> NativeFileData::byte_stream() const {
    using R = ordane::Result<Bytes, std::string>;
    // The stream has a single item, the whole file or its error. The shared slot is emptied after
    // the first pull, so the next one ends the stream.
    auto pending = std::make_shared<std::optional<ordane::Future<R>>>(read_bytes());
    return ordane::Stream<R>([pending]() -> std::optional<R> {
        if (!*pending) return std::nullopt;
        R item = (*pending)->get();
        pending->reset();
        return item;
    });
}

ordane::Future<ordane::Result<std::string, std::string>> NativeFileData::read_string() const {
    using R = ordane::Result<std::string, std::string>;
    return ordane::Future<R>([path = path_, contents = contents_]() -> R {
        Bytes bytes;
        if (contents) {
            bytes = *contents;
        } else {
            auto read = read_file(path);
            if (!read.ok()) return R::failure(read.error());
            bytes = std::move(read.value());
        }
        // Bad bytes are refused here, not replaced as in name(), so the caller never gets silently
        // altered contents.
        if (!is_valid_utf8(bytes)) return R::failure("invalid utf-8 sequence");
        return R::success(std::string(bytes.begin(), bytes.end()));
    });
}

}  // namespace ordane_native_dom
