// A second process for the wallet-lock tests. It opens the wallet at argv[1]
// with the password argv[2] and says on its standard output how that went:
// "open", after which it holds the wallet until it is ended, or "refused: "
// and the error's text, after which it ends.
#include <unistd.h>

#include <cstdio>

#include "core/session.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto session = orvane::open_wallet_file(argv[1], argv[2]);
    if (!session) {
        std::printf("refused: %s\n", session.error().text().c_str());
        std::fflush(stdout);
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
