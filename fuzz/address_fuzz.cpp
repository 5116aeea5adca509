// Addresses as pasted by the user or found in payment links: what parses
// prints back as the same text (lower case for SegWit), parses again equal,
// and its output script leads back to the same address on each of its networks.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/address.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto address = btc::Address::parse(text);
    if (!address) return 0;

    const std::string printed = address->to_string();
    const bool segwit = address->witness().has_value();
    FUZZ_CHECK(printed == (segwit ? fuzz::lower_ascii(text) : std::string(text)));
    auto again = btc::Address::parse(printed);
    FUZZ_CHECK(again && *again == *address);

    const std::vector<btc::Network> networks = address->networks();
    FUZZ_CHECK(!networks.empty());
    const btc::Script script = address->script_pubkey();
    for (btc::Network network : networks) {
        FUZZ_CHECK(address->is_valid_for(network));
        FUZZ_CHECK(address->require_network(network).has_value());
        auto from_script = btc::Address::from_script(script, network);
        FUZZ_CHECK(from_script && *from_script == *address);
    }
    if (segwit) FUZZ_CHECK(btc::witness_program_of(script) == address->witness());
    return 0;
}
