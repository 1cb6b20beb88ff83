/* The floor of the start-up bench: reads one line and answers it with a fixed
   line, as small a process as can do what a session's first exchange does. */
#include <stdio.h>

int main(void) {
    char line[256];
    if (!fgets(line, sizeof line, stdin)) return 1;
    fputs("{\"data\":{\"trusted\":true},\"id\":1,\"ok\":true}\n", stdout);
    fflush(stdout);
    return 0;
}
