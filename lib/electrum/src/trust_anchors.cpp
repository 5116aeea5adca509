#include "orvane/electrum/trust_anchors.hpp"

#include <cstddef>
#include <cstdint>

namespace orvane::electrum {

namespace detail {
// Defined in the source generated at build time from the system's root store.
extern const std::uint8_t builtin_root_store_bytes[];
extern const std::size_t builtin_root_store_size;
}  // namespace detail

std::string_view builtin_root_store_pem() {
    return {reinterpret_cast<const char*>(detail::builtin_root_store_bytes), detail::builtin_root_store_size};
}

TrustAnchors TrustAnchors::builtin() { return TrustAnchors{std::string(builtin_root_store_pem())}; }

}  // namespace orvane::electrum
