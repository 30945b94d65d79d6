/* A tiny stand-in for the game, packed into the sample release folder. */
#include <stdio.h>

int main(int argc, char** argv) {
    printf("Trovane sample game started with %d argument(s)\n", argc - 1);
    for (int i = 1; i < argc; ++i) printf("argument: %s\n", argv[i]);
    fprintf(stderr, "sample game: nothing to play here\n");
    return 0;
}
