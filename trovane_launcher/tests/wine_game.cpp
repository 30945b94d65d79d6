// The game of the Windows build's end-to-end run under Wine: writes its first
// argument (as UTF-8, read from the wide command line) and "done", in the same lines
// as the shell game of the Linux run.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
    // Plain line feeds, as the other system's game writes them.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string first;
    if (argv != nullptr && argc > 1) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            first.resize(static_cast<std::size_t>(n));
            WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, first.data(), n, nullptr, nullptr);
            first.resize(static_cast<std::size_t>(n - 1));
        }
    }
    LocalFree(argv);
    std::printf("arg=%s\n", first.c_str());
    std::printf("done\n");
    return 0;
}
