/*
 * Implements BIP32 hierarchical deterministic keys: building a master key from a seed, deriving
 * children, and reading and writing the Base58Check text form. Every operation funnels through
 * ExtendedKeyCodec, which is the only code that touches the private fields of ExtendedPrivKey and
 * ExtendedPubKey. Private keys are encoded and decoded by local Base58 routines that keep each
 * intermediate copy in secret memory. Public keys are decoded through the same routines but
 * encoded through base58.hpp. Derivation paths are parsed into hardened-flagged 32-bit steps,
 * which derive_path then applies one at a time.
 */
#include "orvane/btc/bip32.hpp"

#include <algorithm>
#include <optional>

#include "orvane/btc/base58.hpp"
#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

// A character's position in this string is its digit value; '1' is digit 0, which is why leading
// '1's stand for leading zero bytes.
constexpr char ALPHABET[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// version, depth, parent fingerprint, child number, chain code, key
constexpr std::size_t SERIALIZED_SIZE = 4 + 1 + 4 + 4 + 32 + 33;
// The key occupies the last 33 bytes, from byte 45: a 0x00 pad plus a 32-byte scalar for private
// keys, a compressed point for public ones.
constexpr std::size_t KEY_OFFSET = SERIALIZED_SIZE - 33;
// The chain code sits just before the key, at bytes 13 to 44.
constexpr std::size_t CHAIN_CODE_OFFSET = KEY_OFFSET - 32;
// An extended key is 111 characters; anything much longer is not one.
constexpr std::size_t MAX_KEY_TEXT = 120;
// Caps the work DerivationPath::parse does on pasted input before any step is examined.
constexpr std::size_t MAX_PATH_TEXT = 4096;
// Longer steps are not quoted in errors: they are garbage, not typos.
constexpr std::size_t MAX_QUOTED_STEP = 16;
// HMAC-SHA512 key used only for deriving the master key from a seed.
constexpr std::string_view SEED_KEY = "Bitcoin seed";

// Extended private keys pass through Base58 here rather than through
// base58.hpp so that every intermediate copy of the key is wiped.
SecretBuffer base58check_encode_secret(ByteSpan payload) {
    // Lives for the whole function so that the stack used by sha256d and the conversion loops is
    // wiped on return.
    StackWipe wipe;  // the checksum's hash held the key
    // Holds the payload followed by the first four bytes of its double SHA-256, the Base58Check
    // checksum.
    SecretBuffer data(payload.size() + 4);
    data.append(payload.data(), payload.size());
    Hash256 check = sha256d(payload);
    data.append(check.bytes.data(), 4);

    // Each leading zero byte becomes one '1' and is left out of the number conversion, because it
    // adds nothing to the number's value.
    std::size_t zeros = 0;
    while (zeros < data.size() && data.data()[zeros] == 0) ++zeros;
    SecretBuffer digits;
    // For an 82-byte extended key with checksum and no zero bytes: 82 * 138 / 100 + 1 = 114
    // digits, enough for the 111 characters produced.
    digits.resize((data.size() - zeros) * 138 / 100 + 1);  // log(256) / log(58) < 1.38
    std::size_t length = 0;
    for (std::size_t i = zeros; i < data.size(); ++i) {
        unsigned carry = data.data()[i];
        std::size_t j = 0;
        // Multiplies the big-endian base-58 number held in digits by 256 and adds the next byte;
        // it runs over every digit already in use and continues while a carry remains.
        for (std::size_t k = digits.size(); (carry != 0 || j < length) && k > 0; --k, ++j) {
            carry += 256u * digits.data()[k - 1];
            digits.data()[k - 1] = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        // j is the number of low digits now in use, so the next byte starts from this length.
        length = j;
    }
    // The array is oversized, so digits before start are unused zeros; skipping zero digits too
    // means leading '1's come only from leading zero bytes.
    std::size_t start = digits.size() - length;
    while (start < digits.size() && digits.data()[start] == 0) ++start;
    SecretBuffer out(zeros + digits.size() - start);
    // Restores one '1' for each zero byte counted before the conversion.
    for (std::size_t i = 0; i < zeros; ++i) out.push_back('1');
    for (std::size_t i = start; i < digits.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(ALPHABET[digits.data()[i]]));
    return out;
}

// Reverses base58check_encode_secret: it converts the text to bytes, checks and strips the four
// checksum bytes, and returns the bare payload, which is 78 bytes for a valid extended key.
[[nodiscard]] Result<SecretBuffer> base58check_decode_secret(std::string_view text) {
    StackWipe wipe;
    // The length check comes first, so oversized input never reaches the quadratic conversion
    // loop.
    if (text.size() > MAX_KEY_TEXT) return fail("extended key text is too long");
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;
    SecretBuffer bytes;
    // 111 characters give 111 * 733 / 1000 + 1 = 82 bytes, the payload plus checksum.
    bytes.resize((text.size() - zeros) * 733 / 1000 + 1);  // log(58) / log(256) < 0.733
    std::size_t length = 0;
    for (std::size_t i = zeros; i < text.size(); ++i) {
        // A linear search over the 58 characters; the found position is the digit value.
        const char* at = std::find(ALPHABET, ALPHABET + 58, text[i]);
        if (at == ALPHABET + 58) return fail("invalid base58 character in extended key");
        unsigned carry = static_cast<unsigned>(at - ALPHABET);
        std::size_t j = 0;
        // The same carry loop as the encoder, multiplying the base-256 number by 58 and adding the
        // digit.
        for (std::size_t k = bytes.size(); (carry != 0 || j < length) && k > 0; --k, ++j) {
            carry += 58u * bytes.data()[k - 1];
            bytes.data()[k - 1] = static_cast<std::uint8_t>(carry % 256);
            carry /= 256;
        }
        length = j;
    }
    std::size_t start = bytes.size() - length;
    while (start < bytes.size() && bytes.data()[start] == 0) ++start;
    SecretBuffer out(zeros + bytes.size() - start);
    // Output starts with one zero byte for each leading '1', then the converted bytes.
    out.resize(zeros);
    out.append(bytes.data() + start, bytes.size() - start);
    // With fewer than four bytes there is no checksum to compare against.
    if (out.size() < 4) return fail("extended key text is too short");
    Hash256 check = sha256d(ByteSpan(out.data(), out.size() - 4));
    if (!std::equal(check.bytes.begin(), check.bytes.begin() + 4, out.data() + out.size() - 4))
        return fail("invalid extended key checksum");
    out.resize(out.size() - 4);
    return out;
}

// BIP32 serialisation stores the version and child number big-endian.
std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void write_be32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// The test networks share one pair of version bytes; such keys report testnet.
std::optional<Network> network_of_version(std::uint32_t version, bool is_private) {
    // Returns the first network in ALL_NETWORKS whose version matches, so ties are settled by that
    // order.
    for (Network network : ALL_NETWORKS) {
        const NetworkParams& params = network_params(network);
        if ((is_private ? params.xprv_version : params.xpub_version) == version) return network;
    }
    return std::nullopt;
}

// The left 32 bytes of the HMAC-SHA512 output are the key or tweak; the right 32 bytes become the
// chain code.
std::span<const std::uint8_t, 32> left_half(const SecretArray<64>& i) { return i.bytes().first<32>(); }

}  // namespace

// Reads and writes the 78-byte BIP32 serialisation; a friend of both key
// classes so that their fields stay private everywhere else.
struct ExtendedKeyCodec {
    // The outcome of checking the version bytes: which network the key belongs to and whether it
    // holds a private or public key.
    struct Header {
        Network network;
        bool is_private;
    };

    // Checks only the length, version and depth-0 rules; the key bytes are validated afterwards by
    // the caller that knows the key type.
    [[nodiscard]] static Result<Header> check_header(const SecretBuffer& raw) {
        if (raw.size() != SERIALIZED_SIZE) return fail("invalid extended key length");
        const std::uint8_t* p = raw.data();
        std::uint32_t version = read_be32(p);
        std::optional<Header> header;
        // The private versions are tried first, so a version that matched both kinds would be read
        // as private.
        if (auto network = network_of_version(version, true))
            header = Header{*network, true};
        else if (auto pub = network_of_version(version, false))
            header = Header{*pub, false};
        else
            return fail("unknown extended key version");
        std::uint8_t depth = p[4];
        // A master key (depth 0) has no parent, so a nonzero fingerprint or child number marks the
        // text as malformed.
        if (depth == 0 && read_be32(p + 5) != 0) return fail("extended key of depth 0 with a parent fingerprint");
        if (depth == 0 && read_be32(p + 9) != 0) return fail("extended key of depth 0 with a child number");
        return *header;
    }

    template <class Key>
    static void read_fields(Key& key, const SecretBuffer& raw) {
        const std::uint8_t* p = raw.data();
        key.depth_ = p[4];
        std::copy_n(p + 5, 4, key.parent_fingerprint_.begin());
        key.child_number_ = read_be32(p + 9);
        std::copy_n(p + CHAIN_CODE_OFFSET, 32, key.chain_code_.data());
    }

    template <class Key>
    static void write_fields(const Key& key, std::uint32_t version, std::uint8_t* p) {
        write_be32(p, version);
        p[4] = key.depth_;
        std::copy_n(key.parent_fingerprint_.begin(), 4, p + 5);
        write_be32(p + 9, key.child_number_);
        std::copy_n(key.chain_code_.data(), 32, p + CHAIN_CODE_OFFSET);
    }

    [[nodiscard]] static Result<ExtendedPrivKey> parse_private(std::string_view text) {
        // Decoded into secret memory because the text holds a private scalar.
        auto raw = base58check_decode_secret(text);
        if (!raw) return fail(raw.error());
        auto header = check_header(*raw);
        if (!header) return fail(header.error());
        if (!header->is_private) return fail("expected an extended private key, found a public one");
        // Private keys are stored as a 0x00 byte followed by the 32-byte scalar;
        // PrivateKey::from_bytes then rejects scalars that are not valid keys.
        if (raw->data()[KEY_OFFSET] != 0x00) return fail("invalid private key prefix in extended key");
        auto key = PrivateKey::from_bytes(ByteSpan(raw->data() + KEY_OFFSET + 1, 32));
        if (!key) return fail(key.error());
        ExtendedPrivKey out(header->network, std::move(*key));
        read_fields(out, *raw);
        return out;
    }

    [[nodiscard]] static Result<ExtendedPubKey> parse_public(std::string_view text) {
        // Public text goes through the secret decoder too; it is simply the Base58Check decoder
        // this file has.
        auto raw = base58check_decode_secret(text);
        if (!raw) return fail(raw.error());
        auto header = check_header(*raw);
        if (!header) return fail(header.error());
        if (header->is_private) return fail("expected an extended public key, found a private one");
        auto key = PublicKey::parse(ByteSpan(raw->data() + KEY_OFFSET, 33));
        if (!key) return fail(key.error());
        ExtendedPubKey out(header->network, *key);
        read_fields(out, *raw);
        return out;
    }

    static SecretBuffer print_private(const ExtendedPrivKey& key) {
        // The buffer is secret because it receives the private scalar.
        SecretArray<SERIALIZED_SIZE> raw;
        write_fields(key, network_params(key.network_).xprv_version, raw.data());
        raw[KEY_OFFSET] = 0x00;
        std::copy_n(key.key_.bytes().data(), 32, raw.data() + KEY_OFFSET + 1);
        return base58check_encode_secret(raw.bytes());
    }

    static std::string print_public(const ExtendedPubKey& key) {
        std::array<std::uint8_t, SERIALIZED_SIZE> raw{};
        write_fields(key, network_params(key.network_).xpub_version, raw.data());
        std::copy_n(key.key_.bytes().begin(), 33, raw.begin() + KEY_OFFSET);
        // No secret is involved here, so the shared encoder from base58.hpp returns a plain
        // string.
        return base58check_encode(raw);
    }

    [[nodiscard]] static Result<ExtendedPrivKey> child_private(const ExtendedPrivKey& parent, std::uint32_t child) {
        // Checked before any hashing, so a key at the depth limit fails without touching its
        // secret.
        if (parent.depth_ == MAX_DERIVATION_DEPTH) return fail("maximum derivation depth reached");
        // Needed both as HMAC input for normal children and, for every child, to form the parent
        // fingerprint.
        PublicKey parent_public = parent.key_.public_key();
        SecretArray<37> data;
        // A hardened child hashes 0x00 followed by the private scalar, while a normal child hashes
        // the 33-byte public key; both make 33 bytes, and the index follows at bytes 33 to 36.
        if (child & HARDENED) {
            data[0] = 0x00;
            std::copy_n(parent.key_.bytes().data(), 32, data.data() + 1);
        } else {
            std::copy_n(parent_public.bytes().begin(), 33, data.data());
        }
        write_be32(data.data() + 33, child);
        // Keyed with the parent chain code; the left half becomes the tweak and the right half the
        // child's chain code.
        SecretArray<64> i = hmac_sha512(parent.chain_code_.bytes(), data.bytes());
        auto key = parent.key_.tweak_add(left_half(i));
        // tweak_add fails when the sum is not a usable key, and this child is then reported by
        // index, for example 0x80000002 as "2h".
        if (!key) return fail("derivation gives an invalid key at child " + format_child_number(child));
        ExtendedPrivKey out(parent.network_, std::move(*key));
        out.depth_ = static_cast<std::uint8_t>(parent.depth_ + 1);
        out.parent_fingerprint_ = parent_public.fingerprint();
        out.child_number_ = child;
        std::copy_n(i.data() + 32, 32, out.chain_code_.data());
        return out;
    }

    [[nodiscard]] static Result<ExtendedPubKey> child_public(const ExtendedPubKey& parent, std::uint32_t child) {
        // Hardened derivation hashes the private scalar, which a public key does not have.
        if (child & HARDENED) return fail("cannot derive a hardened child from an extended public key");
        if (parent.depth_ == MAX_DERIVATION_DEPTH) return fail("maximum derivation depth reached");
        std::array<std::uint8_t, 37> data{};
        std::copy_n(parent.key_.bytes().begin(), 33, data.begin());
        write_be32(data.data() + 33, child);
        SecretArray<64> i = hmac_sha512(parent.chain_code_, data);
        // Adds the tweak point to the parent point, giving the public key of the same child that
        // child_private gives.
        auto key = parent.key_.tweak_add(left_half(i));
        if (!key) return fail("derivation gives an invalid key at child " + format_child_number(child));
        ExtendedPubKey out(parent.network_, *key);
        out.depth_ = static_cast<std::uint8_t>(parent.depth_ + 1);
        out.parent_fingerprint_ = parent.key_.fingerprint();
        out.child_number_ = child;
        std::copy_n(i.data() + 32, 32, out.chain_code_.begin());
        return out;
    }

    [[nodiscard]] static Result<ExtendedPrivKey> master(ByteSpan seed, Network network) {
        // The seed length must be between 16 and 64 bytes; the HMAC is keyed with SEED_KEY rather
        // than a chain code.
        if (seed.size() < 16 || seed.size() > 64) return fail("a BIP32 seed must be 16 to 64 bytes");
        auto key_bytes = reinterpret_cast<const std::uint8_t*>(SEED_KEY.data());
        SecretArray<64> i = hmac_sha512(ByteSpan(key_bytes, SEED_KEY.size()), seed);
        auto key = PrivateKey::from_bytes(left_half(i));
        if (!key) return fail("this seed gives no valid master key");
        // Depth, fingerprint and child number are left as the constructor sets them; only the key
        // and chain code come from the seed.
        ExtendedPrivKey out(network, std::move(*key));
        std::copy_n(i.data() + 32, 32, out.chain_code_.data());
        return out;
    }

    // Keeps the metadata and chain code and swaps the private key for its public key, so children
    // derived from either side through normal steps match.
    static ExtendedPubKey neuter(const ExtendedPrivKey& key) {
        ExtendedPubKey out(key.network_, key.key_.public_key());
        out.depth_ = key.depth_;
        out.parent_fingerprint_ = key.parent_fingerprint_;
        out.child_number_ = key.child_number_;
        std::copy_n(key.chain_code_.data(), 32, out.chain_code_.begin());
        return out;
    }

    // Copies the key and the chain code through their clone() methods rather than by assignment.
    static ExtendedPrivKey clone(const ExtendedPrivKey& key) {
        ExtendedPrivKey out(key.network_, key.key_.clone());
        out.depth_ = key.depth_;
        out.parent_fingerprint_ = key.parent_fingerprint_;
        out.child_number_ = key.child_number_;
        out.chain_code_ = key.chain_code_.clone();
        return out;
    }
};

// Accepts decimal digits with an optional h, H or ' suffix, for example "44'" gives 44 | HARDENED;
// "", "h" and "01" are rejected, while "0" is accepted.
Result<std::uint32_t> parse_child_number(std::string_view text) {
    if (text.empty()) return fail("empty derivation step");
    std::uint32_t hardened = 0;
    std::string_view digits = text;
    if (char last = text.back(); last == 'h' || last == 'H' || last == '\'') {
        hardened = HARDENED;
        digits.remove_suffix(1);
    }
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail("invalid derivation step");
    // Rejecting leading zeros gives each index one spelling, so "1" and "01" never both parse.
    if (digits.size() > 1 && digits[0] == '0') return fail("derivation step with a leading zero");
    std::uint64_t value = 0;
    // At most 10 digits can reach 9999999999, which fits in 64 bits, so the range check after the
    // loop sees the true value.
    for (char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The index must stay below the HARDENED flag so that setting the flag cannot change it.
    if (value >= HARDENED) return fail("derivation index out of range");
    return static_cast<std::uint32_t>(value) | hardened;
}

std::string format_child_number(std::uint32_t child) {
    // Prints the index without the flag and marks hardened steps with 'h', the form
    // parse_child_number reads back.
    std::string text = std::to_string(child & ~HARDENED);
    if (child & HARDENED) text += 'h';
    return text;
}

// Each step gets a leading '/', so an empty span gives "" and the path "m" prints as itself.
std::string format_derivation_steps(std::span<const std::uint32_t> steps) {
    std::string text;
    for (std::uint32_t step : steps) {
        text += '/';
        text += format_child_number(step);
    }
    return text;
}

Result<DerivationPath> DerivationPath::parse(std::string_view text) {
    if (text.size() > MAX_PATH_TEXT) return fail("derivation path is too long");
    // "m" alone is a valid path with no steps.
    if (text.empty() || text[0] != 'm') return fail("a derivation path must start with \"m\"");
    DerivationPath path;
    std::string_view rest = text.substr(1);
    while (!rest.empty()) {
        if (rest[0] != '/') return fail("invalid derivation path: expected \"/\"");
        rest.remove_prefix(1);
        // When no further '/' is found, find returns npos and min clamps the step to the rest of
        // the text.
        std::size_t end = std::min(rest.find('/'), rest.size());
        std::string_view text_of_step = rest.substr(0, end);
        auto step = parse_child_number(text_of_step);
        if (!step) {
            // Empty steps, as in "m/" or "m//1", and long ones are reported without quoting; short
            // steps are quoted to help find typos.
            if (text_of_step.empty() || text_of_step.size() > MAX_QUOTED_STEP) return fail(step.error());
            return fail(step.error().message() + " `" + std::string(text_of_step) + "`");
        }
        // The step count is checked before each push, so a path never holds more than
        // MAX_DERIVATION_DEPTH steps.
        if (path.steps.size() == MAX_DERIVATION_DEPTH) return fail("derivation path is too long");
        path.steps.push_back(*step);
        // Leaves rest at the next '/' or empty, which the check at the top of the loop expects.
        rest.remove_prefix(end);
    }
    return path;
}

std::string DerivationPath::to_string() const { return "m" + format_derivation_steps(steps); }

Result<ExtendedPrivKey> ExtendedPrivKey::from_seed(ByteSpan seed, Network network) {
    return ExtendedKeyCodec::master(seed, network);
}

Result<ExtendedPrivKey> ExtendedPrivKey::parse(std::string_view text) { return ExtendedKeyCodec::parse_private(text); }

SecretBuffer ExtendedPrivKey::to_string() const { return ExtendedKeyCodec::print_private(*this); }

ExtendedPrivKey ExtendedPrivKey::clone() const { return ExtendedKeyCodec::clone(*this); }

Result<ExtendedPrivKey> ExtendedPrivKey::derive_child(std::uint32_t child) const {
    return ExtendedKeyCodec::child_private(*this, child);
}

Result<ExtendedPrivKey> ExtendedPrivKey::derive_path(std::span<const std::uint32_t> steps) const {
    // Starts from a clone, so an empty span returns a copy of this key.
    ExtendedPrivKey key = clone();
    for (std::uint32_t step : steps) {
        auto child = key.derive_child(step);
        // Stops at the first failing step and returns its error; keys derived before it are
        // discarded.
        if (!child) return child;
        key = std::move(*child);
    }
    return key;
}

ExtendedPubKey ExtendedPrivKey::to_public() const { return ExtendedKeyCodec::neuter(*this); }

Result<ExtendedPubKey> ExtendedPubKey::parse(std::string_view text) { return ExtendedKeyCodec::parse_public(text); }

std::string ExtendedPubKey::to_string() const { return ExtendedKeyCodec::print_public(*this); }

Result<ExtendedPubKey> ExtendedPubKey::derive_child(std::uint32_t child) const {
    return ExtendedKeyCodec::child_public(*this, child);
}

Result<ExtendedPubKey> ExtendedPubKey::derive_path(std::span<const std::uint32_t> steps) const {
    // Public keys are copied directly, with no clone step.
    ExtendedPubKey key = *this;
    for (std::uint32_t step : steps) {
        auto child = key.derive_child(step);
        if (!child) return child;
        key = *child;
    }
    return key;
}

}  // namespace orvane::btc
