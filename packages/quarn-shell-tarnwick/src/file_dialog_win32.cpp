// The file dialog on Windows: the common open dialog.

#include <quarn_shell_tarnwick/file_dialog.hpp>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commdlg.h>

namespace quarn_shell_tarnwick {

std::vector<std::string> open_file_dialog(bool multiple, std::optional<FileDialogFilter> filter) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::u16string filter_text;
    if (filter) filter_text = win32_filter(*filter);
    // Room for many selected names; a selection that does not fit is reported as an
    // error and gives no paths.
    std::vector<char16_t> buffer(1 << 16, u'\0');

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = filter ? reinterpret_cast<const wchar_t*>(filter_text.c_str()) : nullptr;
    ofn.nFilterIndex = filter ? 1 : 0;
    ofn.lpstrFile = reinterpret_cast<wchar_t*>(buffer.data());
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    // The dialog would otherwise change the process's working folder.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameW(&ofn)) return {};
    std::vector<std::string> paths = win32_selected_paths(buffer.data(), buffer.size());
    if (!multiple && paths.size() > 1) paths.resize(1);
    return paths;
}

}  // namespace quarn_shell_tarnwick
