#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/btc/bech32.hpp"
#include "orvane/btc/bytes.hpp"
#include "orvane/btc/network.hpp"

namespace orvane::btc {

enum class AddressKind : std::uint8_t {
    p2pkh,            // Base58Check, key hash
    p2sh,             // Base58Check, script hash
    p2wpkh,           // witness version 0, 20-byte key hash
    p2wsh,            // witness version 0, 32-byte script hash
    p2tr,             // witness version 1, 32-byte output key (taproot)
    witness_unknown,  // any other valid witness program (versions 1..16), reserved for future soft forks
};

// A Bitcoin address as the network sees it: its kind, the hash or witness
// program it commits to, and the family of networks that share its prefix.
// testnet, testnet4 and signet share every prefix; regtest shares the Base58
// prefixes with them but has its own SegWit HRP "bcrt".
class Address {
public:
    // Parses the text of an address of any network and kind. Surrounding white
    // space is not removed; callers trim what the user typed.
    [[nodiscard]] static Result<Address> parse(std::string_view text);
    // The address that pays to a standard output script on the given network.
    [[nodiscard]] static Result<Address> from_script(ByteSpan script, Network network);

    static Address p2pkh(const Hash160& key_hash, Network network);
    static Address p2sh(const Hash160& script_hash, Network network);
    static Address p2wpkh(const Hash160& key_hash, Network network);
    static Address p2wsh(const Hash256& script_hash, Network network);
    static Address p2tr(const std::array<std::uint8_t, 32>& output_key, Network network);
    [[nodiscard]] static Result<Address> from_witness(std::uint8_t version, ByteSpan program, Network network);

    AddressKind kind() const { return kind_; }
    // The witness version and program of a SegWit address, nothing for Base58 ones.
    std::optional<WitnessProgram> witness() const;
    // The 20-byte hash of a Base58 address or the witness program of a SegWit one.
    ByteSpan payload() const { return payload_; }

    bool is_valid_for(Network network) const;
    // Every network the address is valid on, in the order of ALL_NETWORKS.
    std::vector<Network> networks() const;
    // Fails, naming both sides, when the address belongs to other networks.
    [[nodiscard]] Result<void> require_network(Network network) const;

    Script script_pubkey() const;
    // Bech32/Bech32m in lower case for SegWit addresses, Base58Check otherwise.
    std::string to_string() const;

    friend bool operator==(const Address&, const Address&) = default;

private:
    Address(AddressKind kind, Network network, std::uint8_t witness_version, Bytes payload)
        : kind_(kind), network_(network), witness_version_(witness_version), payload_(std::move(payload)) {}

    AddressKind kind_;
    // The first network of the family, so that equal addresses compare equal.
    Network network_;
    std::uint8_t witness_version_;
    Bytes payload_;
};

// Standard output scripts. The P2WPKH one is p2wpkh_script in keys.hpp, beside the keys it pays to.
Script p2pkh_script(const Hash160& key_hash);
Script p2sh_script(const Hash160& script_hash);
Script p2wsh_script(const Hash256& script_hash);
Script p2tr_script(const std::array<std::uint8_t, 32>& output_key);
// OP_n followed by one push of the program; the program must pass check_witness_program.
[[nodiscard]] Result<Script> witness_script(std::uint8_t version, ByteSpan program);

bool is_p2pkh(ByteSpan script);
bool is_p2sh(ByteSpan script);
bool is_p2wpkh(ByteSpan script);
bool is_p2wsh(ByteSpan script);
bool is_p2tr(ByteSpan script);
// The witness version and program when the script is a valid witness output
// (BIP 141: OP_0..OP_16 then a single push of 2..40 bytes, 20 or 32 for version 0).
std::optional<WitnessProgram> witness_program_of(ByteSpan script);

}  // namespace orvane::btc
