// Process entry.

#include <string>
#include <vector>

#include "main/cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return trovane::run_launcher(args);
}
