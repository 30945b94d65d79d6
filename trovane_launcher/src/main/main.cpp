// Process entry.

#include "main/cli.hpp"

// The value returned by run_launcher becomes the process's exit status.
int main(int argc, char** argv) { return trovane::run_launcher(argc, argv); }
