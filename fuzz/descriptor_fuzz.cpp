// Descriptors read back from wallet files or given by a hardware wallet:
// what parses prints its public and private texts, each of which parses
// again to a descriptor with the same texts, id and scripts.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/descriptor.hpp"

using namespace orvane;

namespace {

void check_same(const btc::Descriptor& a, const btc::Descriptor& b) {
    FUZZ_CHECK(a.public_string() == b.public_string());
    FUZZ_CHECK(a.id() == b.id());
    FUZZ_CHECK(a.network() == b.network());
    auto script_a = a.script_at(1);
    auto script_b = b.script_at(1);
    FUZZ_CHECK(script_a.has_value() == script_b.has_value());
    if (script_a) FUZZ_CHECK(*script_a == *script_b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto body = btc::strip_descriptor_checksum(text)) {
        if (*body != text) {
            auto checksum = btc::descriptor_checksum(*body);
            FUZZ_CHECK(checksum && text == std::string(*body) + "#" + *checksum);
        }
    }

    auto descriptor = btc::Descriptor::parse(text);
    if (!descriptor) return 0;

    const std::string public_text = descriptor->public_string();
    // No private key in the public text: read back, it holds none. (A search
    // for "prv" would not do: the checksum or an xpub can spell it.)
    auto public_again = btc::Descriptor::parse(public_text);
    FUZZ_CHECK(public_again.has_value());
    FUZZ_CHECK(!public_again->has_private_key());
    check_same(*public_again, *descriptor);
    check_same(descriptor->to_public(), *descriptor);

    if (descriptor->has_private_key()) {
        const SecretBuffer private_text = descriptor->private_string();
        auto private_again = btc::Descriptor::parse(private_text.view());
        FUZZ_CHECK(private_again && private_again->has_private_key());
        FUZZ_CHECK(private_again->private_string() == private_text);
        check_same(*private_again, *descriptor);
        auto key = descriptor->private_key_at(1);
        auto derived = descriptor->derive(1);
        FUZZ_CHECK(key.has_value() == derived.has_value());
        if (key) FUZZ_CHECK(key->public_key() == derived->key);
    }
    return 0;
}
