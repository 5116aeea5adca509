/*
 * Bech32 and Bech32m text encoding, with the SegWit address layer on top of it. The text codec
 * runs a BCH checksum over the expanded HRP and the 5-bit data values, and tells the two variants
 * apart only by the final constant the checksum must equal. bytes_to_5bit and bytes_from_5bit
 * regroup bits between bytes and 5-bit values. The segwit functions place the witness version in
 * front of the regrouped program and tie version 0 to Bech32 and later versions to Bech32m.
 */
#include "orvane/btc/bech32.hpp"

#include <array>

namespace orvane::btc {
namespace {

constexpr char CHARSET[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t BECH32_CONSTANT = 1;
constexpr std::uint32_t BECH32M_CONSTANT = 0x2bc830a3;
constexpr std::size_t CHECKSUM_LENGTH = 6;

// Value of each lower-case character in the data part, -1 for those outside the charset.
constexpr std::array<std::int8_t, 128> CHAR_VALUE = [] {
    std::array<std::int8_t, 128> table{};
    table.fill(-1);
    for (std::int8_t i = 0; i < 32; ++i) table[static_cast<unsigned char>(CHARSET[i])] = i;
    return table;
}();

// One step of the BCH checksum over GF(32).
constexpr std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t value) {
    constexpr std::uint32_t GENERATOR[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    // The five bits shifted out of the top decide which generator values are folded back in.
    std::uint32_t top = chk >> 25;
    chk = (chk & 0x1ffffff) << 5 ^ value;
    for (int i = 0; i < 5; ++i)
        if ((top >> i) & 1) chk ^= GENERATOR[i];
    return chk;
}

// The checksum state after the expanded HRP; `hrp` must already be lower case.
std::uint32_t polymod_hrp(std::string_view hrp) {
    // The HRP is fed in as the high three bits of each character, then a zero, then the low five
    // bits, so the case of a letter would change the checksum.
    std::uint32_t chk = 1;
    for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
    chk = polymod_step(chk, 0);
    for (char c : hrp) chk = polymod_step(chk, static_cast<std::uint8_t>(c & 31));
    return chk;
}

constexpr std::uint32_t variant_constant(Bech32Variant variant) {
    return variant == Bech32Variant::bech32 ? BECH32_CONSTANT : BECH32M_CONSTANT;
}

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string byte_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

bool is_visible_ascii(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 33 && u <= 126;
}

}  // namespace

Result<std::string> bech32_encode(std::string_view hrp, ByteSpan data5, Bech32Variant variant) {
    if (hrp.empty()) return fail("bech32 human-readable part is empty");
    // Length is checked before any work is done; the limit counts the separator and the six
    // checksum characters.
    if (hrp.size() + 1 + data5.size() + CHECKSUM_LENGTH > BECH32_MAX_LENGTH)
        return fail("bech32 text would be longer than 90 characters");
    std::string out;
    out.reserve(hrp.size() + 1 + data5.size() + CHECKSUM_LENGTH);
    for (char c : hrp) {
        if (!is_visible_ascii(c)) return fail("invalid character in bech32 human-readable part");
        // The HRP is written in lower case, as polymod_hrp requires.
        out += to_lower(c);
    }
    std::uint32_t chk = polymod_hrp(out);
    out += '1';
    for (std::uint8_t value : data5) {
        if (value > 31) return fail("bech32 data value out of range");
        chk = polymod_step(chk, value);
        out += CHARSET[value];
    }
    // Six zero steps make room for the checksum. XOR with the variant constant then leaves a valid
    // text's checksum state equal to that constant on decode.
    for (std::size_t i = 0; i < CHECKSUM_LENGTH; ++i) chk = polymod_step(chk, 0);
    chk ^= variant_constant(variant);
    // The checksum's 30 bits are written five at a time, highest first, using shifts of 25, 20,
    // 15, 10, 5 and 0.
    for (std::size_t i = 0; i < CHECKSUM_LENGTH; ++i) out += CHARSET[(chk >> (5 * (5 - i))) & 31];
    return out;
}

Result<Bech32Text> bech32_decode(std::string_view text) {
    // Checked first so that hostile input costs nothing more than its length.
    if (text.size() > BECH32_MAX_LENGTH) return fail("bech32 text is longer than 90 characters");
    bool lower = false;
    bool upper = false;
    for (char c : text) {
        if (!is_visible_ascii(c)) return fail("invalid character in bech32 text");
        lower |= c >= 'a' && c <= 'z';
        upper |= c >= 'A' && c <= 'Z';
    }
    // Upper-case text is accepted but may not be mixed with lower case; both are folded to lower
    // case below.
    if (lower && upper) return fail("bech32 text mixes upper and lower case");
    // The last '1' is the separator, so the HRP itself may contain '1'.
    std::size_t separator = text.rfind('1');
    if (separator == std::string_view::npos) return fail("bech32 separator '1' is missing");
    if (separator == 0) return fail("bech32 human-readable part is empty");
    if (text.size() - separator - 1 < CHECKSUM_LENGTH) return fail("bech32 checksum is too short");

    Bech32Text result;
    result.hrp.reserve(separator);
    for (char c : text.substr(0, separator)) result.hrp += to_lower(c);
    std::uint32_t chk = polymod_hrp(result.hrp);
    std::string_view data_part = text.substr(separator + 1);
    result.data.reserve(data_part.size());
    for (char c : data_part) {
        // Indexing the 128-entry table is safe because only visible ASCII gets this far.
        std::int8_t value = CHAR_VALUE[static_cast<unsigned char>(to_lower(c))];
        if (value < 0) return fail(std::string("invalid bech32 data character '") + c + "'");
        chk = polymod_step(chk, static_cast<std::uint8_t>(value));
        result.data.push_back(static_cast<std::uint8_t>(value));
    }
    // The final state picks the variant; any value other than the two constants is a checksum
    // error.
    if (chk == BECH32_CONSTANT)
        result.variant = Bech32Variant::bech32;
    else if (chk == BECH32M_CONSTANT)
        result.variant = Bech32Variant::bech32m;
    else
        return fail("invalid bech32 checksum");
    // Only the six checksum values are dropped.
    result.data.resize(result.data.size() - CHECKSUM_LENGTH);
    return result;
}

Bytes bytes_to_5bit(ByteSpan bytes) {
    Bytes out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t b : bytes) {
        // Keeping 12 bits is enough: at most 4 leftover bits plus 8 new ones.
        acc = (acc << 8 | b) & 0xfff;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
        }
    }
    // Example: 32 bytes are 256 bits, which make 51 full groups and one bit, padded with four
    // zeros into a 52nd value. 20 bytes give exactly 32 values.
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
    return out;
}

Result<Bytes> bytes_from_5bit(ByteSpan data5) {
    Bytes out;
    out.reserve(data5.size() * 5 / 8);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint8_t value : data5) {
        if (value > 31) return fail("bech32 data value out of range");
        acc = (acc << 5 | value) & 0xfff;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    // Example: 52 values are 260 bits, giving 32 bytes and four padding bits, which must be zero.
    // Five or more leftover bits would amount to a whole extra value.
    if (bits >= 5) return fail("bech32 data has more than 4 bits of padding");
    if ((acc & ((1u << bits) - 1)) != 0) return fail("bech32 data has non-zero padding bits");
    return out;
}

Result<void> check_witness_program(std::uint8_t version, ByteSpan program) {
    if (version > 16) return fail("invalid witness version " + std::to_string(version));
    // Any version allows 2 to 40 bytes; version 0 also needs exactly 20 or 32.
    if (program.size() < 2 || program.size() > 40)
        return fail("invalid witness program length (" + byte_count(program.size()) + ")");
    if (version == 0 && program.size() != 20 && program.size() != 32)
        return fail("invalid witness program length for version 0 (" + byte_count(program.size()) +
                    ", must be 20 or 32)");
    return {};
}

Result<std::string> segwit_address_encode(std::string_view hrp, std::uint8_t version, ByteSpan program) {
    if (auto checked = check_witness_program(version, program); !checked) return fail(checked.error());
    Bytes data;
    data.reserve(1 + (program.size() * 8 + 4) / 5);
    data.push_back(version);
    Bytes groups = bytes_to_5bit(program);
    data.insert(data.end(), groups.begin(), groups.end());
    return bech32_encode(hrp, data, version == 0 ? Bech32Variant::bech32 : Bech32Variant::bech32m);
}

Result<SegwitAddress> segwit_address_decode(std::string_view text) {
    auto decoded = bech32_decode(text);
    if (!decoded) return fail(decoded.error());
    if (decoded->data.empty()) return fail("witness version is missing");
    std::uint8_t version = decoded->data[0];
    // Checked before conversion, so an out-of-range version gets its own message.
    if (version > 16) return fail("invalid witness version " + std::to_string(version));
    auto program = bytes_from_5bit(ByteSpan(decoded->data).subspan(1));
    if (!program) return fail(program.error());
    if (auto checked = check_witness_program(version, *program); !checked) return fail(checked.error());
    // The variant must match the version: bech32 for version 0 and bech32m for versions 1 to 16.
    if (version == 0 && decoded->variant != Bech32Variant::bech32)
        return fail("witness version 0 requires a bech32 checksum, not bech32m");
    if (version != 0 && decoded->variant != Bech32Variant::bech32m)
        return fail("witness version " + std::to_string(version) + " requires a bech32m checksum, not bech32");
    return SegwitAddress{std::move(decoded->hrp), WitnessProgram{version, std::move(*program)}};
}

}  // namespace orvane::btc
