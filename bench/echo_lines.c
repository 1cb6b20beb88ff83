/* The floor of the per-line bench: answers every line with a fixed line,
   flushed at once, until its input ends. */
#include <stdio.h>

int main(void) {
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        fputs("{\"data\":{\"trusted\":true},\"id\":1,\"ok\":true}\n", stdout);
        fflush(stdout);
    }
    return 0;
}
