#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvane/btc/bytes.hpp"

namespace orvane::btc {

// The two checksum constants: Bech32 (BIP 173) for witness version 0 and for
// generic strings of that era, Bech32m (BIP 350) for witness versions 1 to 16.
enum class Bech32Variant : std::uint8_t { bech32, bech32m };

// The longest Bech32 text a SegWit address may be.
inline constexpr std::size_t BECH32_MAX_LENGTH = 90;

// A decoded Bech32 string: the human-readable part in lower case and the data
// as 5-bit values (0..31), without the six checksum characters.
struct Bech32Text {
    std::string hrp;
    Bytes data;
    Bech32Variant variant = Bech32Variant::bech32;
};

// Encodes in lower case. Fails when the HRP is empty or has a character
// outside 33..126, a data value exceeds 31, or the text would exceed 90 characters.
[[nodiscard]] Result<std::string> bech32_encode(std::string_view hrp, ByteSpan data5, Bech32Variant variant);
// Decodes a text of either case (not mixed), at most 90 characters, whose
// checksum is valid under one of the two constants; tells which one.
[[nodiscard]] Result<Bech32Text> bech32_decode(std::string_view text);

// Regroups bits: 8-bit bytes into 5-bit values (padding the last group with
// zeros) or back. Going back, more than 4 padding bits or non-zero padding
// bits are refused, as BIP 173 requires.
Bytes bytes_to_5bit(ByteSpan bytes);
[[nodiscard]] Result<Bytes> bytes_from_5bit(ByteSpan data5);

// A witness version (0..16) and its program (2..40 bytes; 20 or 32 for version 0).
struct WitnessProgram {
    std::uint8_t version = 0;
    Bytes program;
    friend bool operator==(const WitnessProgram&, const WitnessProgram&) = default;
};

// Checks the version and program length rules of BIP 141.
[[nodiscard]] Result<void> check_witness_program(std::uint8_t version, ByteSpan program);

// A SegWit address: Bech32 for version 0, Bech32m for later versions, lower case.
[[nodiscard]] Result<std::string> segwit_address_encode(std::string_view hrp, std::uint8_t version, ByteSpan program);

struct SegwitAddress {
    std::string hrp;  // lower case
    WitnessProgram witness;
};
// Decodes a SegWit address of any HRP; the caller decides whether the HRP is one it knows.
[[nodiscard]] Result<SegwitAddress> segwit_address_decode(std::string_view text);

}  // namespace orvane::btc
