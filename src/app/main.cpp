// Process entry of the camera server.
#include <unistd.h>

#include <cstdio>

int main() {
    printf("[%d] main enter ok !\n", 2593);
    printf("[%d] BUILD TIME: %s at %s.\n", 2593, __DATE__, __TIME__);
    fflush(stdout);
    for (;;) {
        usleep(10 * 1000);
    }
    return 0;
}
