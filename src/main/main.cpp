#include <cstdio>

// The window is not built yet: the wallet core and its tests stand, the
// application shell and screens come next. Fail loudly rather than pretend.
int main() {
    std::fputs("Error: the Orvane window is not built yet; only the wallet core and its tests exist\n", stderr);
    return 1;
}
