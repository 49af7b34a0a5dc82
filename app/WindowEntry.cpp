#include <cstdio>

namespace tarnvale {

// The main window lands in its own change; until then the program runs headless only.
int RunMainWindow(int, char**) {
    std::fprintf(stderr, "tarnvale: the main window is not built yet; use tarnvale run\n");
    return 2;
}

}  // namespace tarnvale
