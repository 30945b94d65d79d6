// The game of the Windows build's end-to-end run under Wine: writes its first
// argument and "done", in the same lines as the shell game of the Linux run.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

int main(int argc, char** argv) {
    // Plain line feeds, as the other system's game writes them.
    _setmode(_fileno(stdout), _O_BINARY);
    std::printf("arg=%s\n", argc > 1 ? argv[1] : "");
    std::printf("done\n");
    return 0;
}
