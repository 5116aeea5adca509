/*
 * Converts between bitcoin addresses, their output scripts and their text forms. Text goes through
 * parse_any, which picks SegWit when the part before the last '1' is a known network HRP and
 * Base58 when every character is in the Base58 alphabet. Both paths end in the factory methods,
 * which store the kind, the payload and a network normalised by family_head. script_pubkey and
 * to_string go back the other way, and from_script recognises the standard templates with the is_*
 * helpers and witness_program_of. Network checks compare encodings, so an address belongs to every
 * network that writes it the same way.
 */
#include "orvane/btc/address.hpp"

#include <algorithm>
#include <cstdio>

#include "orvane/btc/base58.hpp"

namespace orvane::btc {
namespace {

constexpr std::uint8_t OP_0 = 0x00;
constexpr std::uint8_t OP_1 = 0x51;
constexpr std::uint8_t OP_16 = 0x60;
constexpr std::uint8_t OP_DUP = 0x76;
constexpr std::uint8_t OP_EQUAL = 0x87;
constexpr std::uint8_t OP_EQUALVERIFY = 0x88;
constexpr std::uint8_t OP_HASH160 = 0xa9;
constexpr std::uint8_t OP_CHECKSIG = 0xac;

constexpr std::size_t BASE58_PAYLOAD_SIZE = 21;  // version byte + 20-byte hash
constexpr std::string_view BASE58_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Every kind other than the two Base58 kinds is written in Bech32 with a witness version,
// witness_unknown included.
bool is_segwit_kind(AddressKind kind) { return kind != AddressKind::p2pkh && kind != AddressKind::p2sh; }

// Whether two networks write addresses of this kind the same way.
bool same_encoding(AddressKind kind, Network a, Network b) {
    const NetworkParams& pa = network_params(a);
    const NetworkParams& pb = network_params(b);
    // Base58 kinds compare their version byte and every SegWit kind compares the HRP, so networks
    // that share a prefix cannot be told apart from the text.
    switch (kind) {
        case AddressKind::p2pkh: return pa.p2pkh_prefix == pb.p2pkh_prefix;
        case AddressKind::p2sh: return pa.p2sh_prefix == pb.p2sh_prefix;
        default: return pa.hrp == pb.hrp;
    }
}

// The first network sharing the encoding, so that one address has one representation.
Network family_head(AddressKind kind, Network network) {
    // A network always shares its own encoding, so the loop returns whenever `network` is listed
    // in ALL_NETWORKS, and the result is the first listed network with the same encoding.
    for (Network candidate : ALL_NETWORKS)
        if (same_encoding(kind, candidate, network)) return candidate;
    return network;
}

AddressKind witness_kind(std::uint8_t version, std::size_t program_size) {
    // This relies on check_witness_program having limited version 0 programs to 20 or 32 bytes, so
    // any size other than 20 here means 32. Version 1 programs of other sizes, and versions 2 to
    // 16, become witness_unknown.
    if (version == 0) return program_size == 20 ? AddressKind::p2wpkh : AddressKind::p2wsh;
    if (version == 1 && program_size == 32) return AddressKind::p2tr;
    return AddressKind::witness_unknown;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<Network> network_of_hrp(std::string_view hrp) {
    for (Network network : ALL_NETWORKS)
        if (network_params(network).hrp == hrp) return network;
    return std::nullopt;
}

// Example: three networks give "a, b or c", one gives its name alone, and none gives an empty
// string.
std::string join_networks(const std::vector<Network>& networks) {
    std::string out;
    for (std::size_t i = 0; i < networks.size(); ++i) {
        if (i > 0) out += i + 1 == networks.size() ? " or " : ", ";
        out += network_name(networks[i]);
    }
    return out;
}

// Copies the first 20 bytes. Callers must pass at least that many, because the size is not checked
// here.
Hash160 to_hash160(ByteSpan bytes) {
    Hash160 hash;
    std::copy_n(bytes.begin(), hash.bytes.size(), hash.bytes.begin());
    return hash;
}

[[nodiscard]] Result<Address> parse_segwit(std::string_view text, Network network) {
    auto decoded = segwit_address_decode(text);
    if (!decoded) return fail(decoded.error());
    return Address::from_witness(decoded->witness.version, decoded->witness.program, network);
}

[[nodiscard]] Result<Address> parse_base58(std::string_view text) {
    auto decoded = base58check_decode(text);
    if (!decoded) return fail(decoded.error());
    if (decoded->size() != BASE58_PAYLOAD_SIZE)
        return fail("wrong length for a Base58 address (" + std::to_string(decoded->size()) + " bytes, expected 21)");
    // Payload layout: byte 0 is the network's version prefix and bytes 1 to 20 are the hash.
    std::uint8_t prefix = (*decoded)[0];
    Hash160 hash = to_hash160(ByteSpan(*decoded).subspan(1));
    // Networks are tried in ALL_NETWORKS order, and within each the P2PKH prefix before the P2SH
    // one, so the first match decides both kind and network.
    for (Network network : ALL_NETWORKS) {
        if (network_params(network).p2pkh_prefix == prefix) return Address::p2pkh(hash, network);
        if (network_params(network).p2sh_prefix == prefix) return Address::p2sh(hash, network);
    }
    // Eight bytes hold "0x", two hex digits and the terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", prefix);
    return fail(std::string("unknown Base58 address prefix ") + hex);
}

[[nodiscard]] Result<Address> parse_any(std::string_view text) {
    // The Bech32 length bound also caps Base58 text. The printable-ASCII check rejects spaces and
    // control characters before either decoder runs.
    if (text.empty()) return fail("the text is empty");
    if (text.size() > BECH32_MAX_LENGTH) return fail("the text is too long for an address");
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126) return fail("invalid character in address");
    }
    // A valid Base58 address never begins with a SegWit HRP and its separator,
    // so the prefix alone tells the two encodings apart.
    std::size_t separator = text.rfind('1');
    // separator > 0 keeps an empty HRP out. Once the HRP names a known network, a failed SegWit
    // decode is final and Base58 is not tried.
    if (separator != std::string_view::npos && separator > 0)
        if (auto network = network_of_hrp(lower_ascii(text.substr(0, separator)))) return parse_segwit(text, *network);
    if (text.find_first_not_of(BASE58_ALPHABET) == std::string_view::npos) return parse_base58(text);
    // Any other text that is still valid Bech32 has an HRP that no network uses; it is decoded
    // only to give a more precise error.
    if (auto decoded = bech32_decode(text)) return fail("unknown address prefix \"" + decoded->hrp + "\"");
    return fail("not a Base58 or Bech32 address");
}

}  // namespace

Result<Address> Address::parse(std::string_view text) {
    auto address = parse_any(text);
    // Every parse error gains the "invalid address" context; a success passes through unchanged.
    if (!address) return fail(std::move(address.error()).context("invalid address"));
    return address;
}

Result<Address> Address::from_script(ByteSpan script, Network network) {
    // P2PKH is OP_DUP OP_HASH160 <20> hash OP_EQUALVERIFY OP_CHECKSIG, so the hash starts at
    // offset 3. In P2SH, OP_HASH160 <20> hash OP_EQUAL, it starts at offset 2.
    if (is_p2pkh(script)) return p2pkh(to_hash160(script.subspan(3, 20)), network);
    if (is_p2sh(script)) return p2sh(to_hash160(script.subspan(2, 20)), network);
    // Any other valid witness program, unknown versions included, keeps its version and program.
    if (auto witness = witness_program_of(script)) return from_witness(witness->version, witness->program, network);
    return fail("output script has no address form");
}

Address Address::p2pkh(const Hash160& key_hash, Network network) {
    return Address(AddressKind::p2pkh, family_head(AddressKind::p2pkh, network), 0,
                   Bytes(key_hash.bytes.begin(), key_hash.bytes.end()));
}

Address Address::p2sh(const Hash160& script_hash, Network network) {
    return Address(AddressKind::p2sh, family_head(AddressKind::p2sh, network), 0,
                   Bytes(script_hash.bytes.begin(), script_hash.bytes.end()));
}

Address Address::p2wpkh(const Hash160& key_hash, Network network) {
    return Address(AddressKind::p2wpkh, family_head(AddressKind::p2wpkh, network), 0,
                   Bytes(key_hash.bytes.begin(), key_hash.bytes.end()));
}

Address Address::p2wsh(const Hash256& script_hash, Network network) {
    return Address(AddressKind::p2wsh, family_head(AddressKind::p2wsh, network), 0,
                   Bytes(script_hash.bytes.begin(), script_hash.bytes.end()));
}

Address Address::p2tr(const std::array<std::uint8_t, 32>& output_key, Network network) {
    return Address(AddressKind::p2tr, family_head(AddressKind::p2tr, network), 1,
                   Bytes(output_key.begin(), output_key.end()));
}

Result<Address> Address::from_witness(std::uint8_t version, ByteSpan program, Network network) {
    // The check has to come before witness_kind, which depends on version 0 programs being 20 or
    // 32 bytes.
    if (auto checked = check_witness_program(version, program); !checked) return fail(checked.error());
    AddressKind kind = witness_kind(version, program.size());
    return Address(kind, family_head(kind, network), version, Bytes(program.begin(), program.end()));
}

std::optional<WitnessProgram> Address::witness() const {
    if (!is_segwit_kind(kind_)) return std::nullopt;
    return WitnessProgram{witness_version_, payload_};
}

bool Address::is_valid_for(Network network) const { return same_encoding(kind_, network_, network); }

std::vector<Network> Address::networks() const {
    std::vector<Network> out;
    for (Network network : ALL_NETWORKS)
        if (is_valid_for(network)) out.push_back(network);
    return out;
}

Result<void> Address::require_network(Network network) const {
    if (is_valid_for(network)) return {};
    return fail("address is valid for " + join_networks(networks()) + ", not for " +
                std::string(network_name(network)));
}

Script Address::script_pubkey() const {
    switch (kind_) {
        case AddressKind::p2pkh: return p2pkh_script(to_hash160(payload_));
        case AddressKind::p2sh: return p2sh_script(to_hash160(payload_));
        // The dereference holds for factory-made payloads: from_witness checked its input, and the
        // fixed-size factories give sizes that are valid for their versions.
        default: return *witness_script(witness_version_, payload_);
    }
}

std::string Address::to_string() const {
    const NetworkParams& params = network_params(network_);
    // The encoder picks bech32 for version 0 and bech32m otherwise. The dereference relies on the
    // payload having passed check_witness_program.
    if (is_segwit_kind(kind_)) return *segwit_address_encode(params.hrp, witness_version_, payload_);
    Bytes data;
    data.reserve(BASE58_PAYLOAD_SIZE);
    // The Base58 payload is the network's version byte followed by the 20-byte hash, which fills
    // the 21 bytes reserved.
    data.push_back(kind_ == AddressKind::p2pkh ? params.p2pkh_prefix : params.p2sh_prefix);
    data.insert(data.end(), payload_.begin(), payload_.end());
    return base58check_encode(data);
}

Script p2pkh_script(const Hash160& key_hash) {
    Script script{OP_DUP, OP_HASH160, 20};
    script.insert(script.end(), key_hash.bytes.begin(), key_hash.bytes.end());
    script.push_back(OP_EQUALVERIFY);
    script.push_back(OP_CHECKSIG);
    return script;
}

Script p2sh_script(const Hash160& script_hash) {
    Script script{OP_HASH160, 20};
    script.insert(script.end(), script_hash.bytes.begin(), script_hash.bytes.end());
    script.push_back(OP_EQUAL);
    return script;
}

Script p2wsh_script(const Hash256& script_hash) { return *witness_script(0, script_hash.bytes); }
Script p2tr_script(const std::array<std::uint8_t, 32>& output_key) { return *witness_script(1, output_key); }

Result<Script> witness_script(std::uint8_t version, ByteSpan program) {
    if (auto checked = check_witness_program(version, program); !checked) return fail(checked.error());
    Script script;
    script.reserve(2 + program.size());
    // Version 0 is OP_0, and versions 1 to 16 map onto OP_1 through OP_16: version 1 gives 0x51
    // and version 16 gives 0x60.
    script.push_back(version == 0 ? OP_0 : static_cast<std::uint8_t>(OP_1 + version - 1));
    // The program is at most 40 bytes, so its size serves directly as a one-byte push opcode.
    script.push_back(static_cast<std::uint8_t>(program.size()));
    script.insert(script.end(), program.begin(), program.end());
    return script;
}

// 25 bytes: OP_DUP, OP_HASH160, a 20-byte push, the hash, OP_EQUALVERIFY, OP_CHECKSIG. Only the
// template bytes are checked, not the hash.
bool is_p2pkh(ByteSpan s) {
    return s.size() == 25 && s[0] == OP_DUP && s[1] == OP_HASH160 && s[2] == 20 && s[23] == OP_EQUALVERIFY &&
           s[24] == OP_CHECKSIG;
}

bool is_p2sh(ByteSpan s) { return s.size() == 23 && s[0] == OP_HASH160 && s[1] == 20 && s[22] == OP_EQUAL; }

// Version 0 with a 20-byte push is 22 bytes long; with a 32-byte push it is 34. P2TR uses OP_1
// with 32 bytes.
bool is_p2wpkh(ByteSpan s) { return s.size() == 22 && s[0] == OP_0 && s[1] == 20; }
bool is_p2wsh(ByteSpan s) { return s.size() == 34 && s[0] == OP_0 && s[1] == 32; }
bool is_p2tr(ByteSpan s) { return s.size() == 34 && s[0] == OP_1 && s[1] == 32; }

std::optional<WitnessProgram> witness_program_of(ByteSpan s) {
    // A version opcode, a push length and a program of 2 to 40 bytes make 4 to 42 bytes.
    if (s.size() < 4 || s.size() > 42) return std::nullopt;
    std::uint8_t version;
    if (s[0] == OP_0)
        version = 0;
    else if (s[0] >= OP_1 && s[0] <= OP_16)
        version = static_cast<std::uint8_t>(s[0] - OP_1 + 1);
    else
        return std::nullopt;
    // The push byte must cover the rest of the script exactly. For example, a 22-byte P2WPKH
    // script has 20 at byte 1.
    if (s[1] != s.size() - 2) return std::nullopt;
    ByteSpan program = s.subspan(2);
    // This also enforces the version 0 sizes, so an OP_0 script pushing 25 bytes is not treated as
    // a program.
    if (!check_witness_program(version, program)) return std::nullopt;
    return WitnessProgram{version, Bytes(program.begin(), program.end())};
}

}  // namespace orvane::btc
