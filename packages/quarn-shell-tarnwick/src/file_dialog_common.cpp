// Filters and result buffers of the file dialogs, shared by both systems.

#include <quarn_shell_tarnwick/file_dialog.hpp>

#include <encoding/utf8.hpp>

#include <algorithm>
#include <cstdint>

namespace quarn_shell_tarnwick {

// Translates between the callers' UTF-8 filters and paths and the text that file dialogs work
// with. Extensions are first reduced to ones that cannot break a pattern list; win32_filter then
// joins them into a null-separated UTF-16 block, and win32_selected_paths splits the dialog's
// answer back into paths. The UTF converters put U+FFFD where a sequence is cut short or a
// surrogate stands alone, and do not fail.
std::vector<std::string> usable_extensions(const FileDialogFilter& filter) {
    std::vector<std::string> out;
    for (std::string ext : filter.extensions) {
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        if (ext.empty()) continue;
        // Each of these would split or widen a pattern in the filter text. The explicit length
        // keeps the null character in the set, where a plain C string would end at it.
        if (ext.find_first_of(std::string_view(" \t\r\n|;/\\*?[]\0", 14)) != std::string::npos) continue;
        if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(std::move(ext));
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        encoding::append_utf8(out, std::uint32_t(c));
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes still to come; -1 marks a byte that cannot start a
        // character.
        int n = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = n == 0 ? b0 : n == 1 ? (b0 & 0x1F) : n == 2 ? (b0 & 0x0F) : (b0 & 0x07);
        bool ok = n >= 0 && i + static_cast<std::size_t>(n) < s.size();
        for (int k = 1; ok && k <= n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            ok = (b & 0xC0) == 0x80;
            c = (c << 6) | (b & 0x3F);
        }
        if (!ok) {
            out += u'\uFFFD';
            // Only one byte is skipped, so a good character after a broken lead survives: C3 41
            // gives U+FFFD and then "A".
            ++i;
            continue;
        }
        i += n + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string win32_filter(const FileDialogFilter& filter) {
    std::u16string out;
    std::u16string name = utf8_to_utf16(filter.name);
    // A null inside the name would end it early and shift the rest into the pattern's place.
    std::replace(name.begin(), name.end(), u'\0', u' ');
    std::u16string patterns;
    for (const std::string& ext : usable_extensions(filter)) {
        if (!patterns.empty()) patterns += u';';
        patterns += u"*." + utf8_to_utf16(ext);
    }
    if (patterns.empty()) patterns = u"*.*";
    out += name;
    out += u'\0';
    out += patterns;
    // The first null ends the patterns, the second ends the whole list.
    out += u'\0';
    out += u'\0';
    return out;
}

std::vector<std::string> win32_selected_paths(const char16_t* buffer, std::size_t size) {
    std::vector<std::u16string> parts;
    std::size_t i = 0;
    while (i < size && buffer[i] != 0) {
        std::size_t j = i;
        while (j < size && buffer[j] != 0) ++j;
        parts.emplace_back(buffer + i, buffer + j);
        i = j + 1;
    }
    std::vector<std::string> out;
    // A single string is a full path; with several, the first is the folder and the others are
    // names inside it.
    if (parts.size() == 1) {
        out.push_back(utf16_to_utf8(parts[0]));
    } else if (parts.size() > 1) {
        std::u16string folder = parts[0];
        // A drive root such as "C:\" already ends in a separator and must not get a second one.
        if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
        for (std::size_t k = 1; k < parts.size(); ++k) out.push_back(utf16_to_utf8(folder + parts[k]));
    }
    return out;
}

}  // namespace quarn_shell_tarnwick
