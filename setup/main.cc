#include <cstdio>

// The program entry arrives with the setup spine; until then the program says so and fails.
int main() {
    std::fprintf(stderr, "verdax_setup: the program entry is not built yet\n");
    return 1;
}
