// Registration of this launcher as the current user's handler of quendal links.
// Windows: four values under HKCU\Software\Classes\quendal written by reg.exe.
// Linux: a desktop entry for x-scheme-handler/quendal made the default by xdg-mime.
//
// The registered command passes the link after "--", so a link can never be taken
// for one of the launcher's options.

#include "updater/link_handler.hpp"

#include <filesystem>
#include <vector>

#include "platform/platform.hpp"
#include "updater/install_dir.hpp"

namespace trovane {

namespace fs = std::filesystem;

namespace {

// The full path of the running launcher, as UTF-8.
Result<std::string> launcher_executable() {
    std::error_code ec;
    auto exe = platform::current_executable(ec);
    if (ec) return fail("Could not locate the launcher executable: " + os_error_text(ec));
    if (exe.is_relative()) {
        auto cwd = fs::current_path(ec);
        if (ec) return fail("Could not resolve the launcher executable: " + os_error_text(ec));
        exe = cwd / exe;
    }
    auto text = path_to_utf8(exe);
    if (!platform::is_valid_utf8(text)) return fail("The installed path is not valid Unicode.");
    return text;
}

#ifdef _WIN32

Status run_reg_add(const std::string& key, const std::optional<std::string>& value_name,
                   const std::string& data) {
    std::vector<std::string> args{"ADD", key, "/f"};
    if (value_name) {
        args.push_back("/v");
        args.push_back(*value_name);
    } else {
        args.push_back("/ve");
    }
    args.insert(args.end(), {"/t", "REG_SZ", "/d", data});
    std::error_code ec;
    auto reg = platform::system_tool_path("reg.exe", ec);
    if (ec) return fail("Could not update the Windows URL handler: " + os_error_text(ec));
    auto code = platform::run_and_wait(reg, args, ec);
    if (!code) return fail("Could not update the Windows URL handler: " + os_error_text(ec));
    if (*code != 0) return fail("Windows could not register the launcher as the Quendal link handler.");
    return {};
}

Status register_rows(const std::string& exe) {
    const std::string key = "HKCU\\Software\\Classes\\quendal";
    TROVANE_TRY(run_reg_add(key, std::nullopt, "URL:Quendal Protocol"));
    TROVANE_TRY(run_reg_add(key, std::string("URL Protocol"), ""));
    TROVANE_TRY(run_reg_add(key + "\\DefaultIcon", std::nullopt, exe));
    TROVANE_TRY(run_reg_add(key + "\\shell\\open\\command", std::nullopt, "\"" + exe + "\" -- \"%1\""));
    return {};
}

#else

// One argument of a desktop entry's Exec key: quoted, with the characters that are
// special inside quotes escaped, then the value's own escapes applied.
std::string exec_argument(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else value += c;
    }
    return value;
}

Status register_rows(const std::string& exe) {
    auto data = platform::local_data_dir();
    if (!data) return fail("Could not update the Quendal link handler: no data folder (set XDG_DATA_HOME)");
    auto apps = *data / "applications";
    std::error_code ec;
    fs::create_directories(apps, ec);
    if (ec) return fail("Could not update the Quendal link handler: " + os_error_text(ec));

    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Trovane Launcher\n"
        "Exec=" + exec_argument(exe) + " -- %u\n"
        "MimeType=x-scheme-handler/quendal;\n"
        "NoDisplay=true\n"
        "Terminal=false\n";
    auto path = apps / LINK_HANDLER_DESKTOP_FILE;
    auto tmp = apps / (std::string(LINK_HANDLER_DESKTOP_FILE) + ".tmp");
    auto file = platform::create_file(tmp, ec);
    if (!ec) ec = file.write_all(entry.data(), entry.size());
    file.close();
    if (!ec) ec = platform::replace_file(tmp, path);
    if (ec) return fail("Could not update the Quendal link handler: " + os_error_text(ec));

    // Make it the default handler; a desktop without xdg-mime finds the entry by its MimeType.
    auto code = platform::run_and_wait("xdg-mime", {"default", LINK_HANDLER_DESKTOP_FILE,
                                                    "x-scheme-handler/quendal"}, ec);
    if (!code) return {};
    if (*code != 0) return fail("The desktop could not register the launcher as the Quendal link handler.");
    return {};
}

#endif

}  // namespace

Status register_link_handler() {
    auto exe = launcher_executable();
    if (!exe) return exe.failure();
    return register_rows(*exe);
}

}  // namespace trovane
