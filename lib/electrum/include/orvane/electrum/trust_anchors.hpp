#pragma once

#include <string>
#include <string_view>

namespace orvane::electrum {

// The certificates a server's chain must lead to. The product always uses the
// built-in root store; tests put their own CA here instead.
struct TrustAnchors {
    std::string pem;  // one or more concatenated PEM certificates

    static TrustAnchors builtin();
};

// The root store embedded at build time (Debian's Mozilla roots), as PEM text.
std::string_view builtin_root_store_pem();

}  // namespace orvane::electrum
