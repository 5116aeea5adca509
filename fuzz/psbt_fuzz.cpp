// PSBTs returned by hardware wallets through hwi, in binary and in Base64:
// what decodes encodes to bytes that decode to the same PSBT and encode to
// themselves; the fee, finalising and extraction steps run on it without
// breaking their own rules.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "orvane/btc/psbt.hpp"

using namespace orvane;

namespace {

void check_psbt(const btc::Psbt& psbt) {
    FUZZ_CHECK(psbt.inputs.size() == psbt.unsigned_tx.input.size());
    FUZZ_CHECK(psbt.outputs.size() == psbt.unsigned_tx.output.size());

    const btc::Bytes encoded = btc::encode_psbt(psbt);
    auto again = btc::decode_psbt(encoded);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == psbt);
    FUZZ_CHECK(btc::encode_psbt(*again) == encoded);

    const std::string text = btc::psbt_to_base64(psbt);
    auto from_text = btc::psbt_from_base64(text);
    FUZZ_CHECK(from_text && *from_text == psbt);

    // A PSBT may lack what its fee needs: refused or not, it must not crash.
    (void)btc::psbt_fee(psbt);
    btc::Psbt finalised = psbt;
    for (std::size_t i = 0; i < finalised.inputs.size(); ++i) {
        const bool was_final = btc::is_input_finalized(finalised.inputs[i]);
        const btc::PsbtInput before = finalised.inputs[i];
        auto ok = btc::finalize_p2wpkh_input(finalised, i);
        // A final input stays as it is (the call may still refuse one whose
        // spent output is unknown); a refused one is untouched.
        if (ok) FUZZ_CHECK(btc::is_input_finalized(finalised.inputs[i]));
        if (was_final || !ok) FUZZ_CHECK(finalised.inputs[i] == before);
    }
    if (auto tx = btc::extract_transaction(finalised)) {
        FUZZ_CHECK(btc::is_finalized(finalised));
        FUZZ_CHECK(tx->output == finalised.unsigned_tx.output);
        FUZZ_CHECK(tx->input.size() == finalised.unsigned_tx.input.size());
        for (std::size_t i = 0; i < tx->input.size(); ++i) {
            FUZZ_CHECK(tx->input[i].previous_output == finalised.unsigned_tx.input[i].previous_output);
            FUZZ_CHECK(tx->input[i].sequence == finalised.unsigned_tx.input[i].sequence);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto psbt = btc::decode_psbt(btc::ByteSpan(data, size))) check_psbt(*psbt);
    if (auto psbt = btc::psbt_from_base64(fuzz::as_text(data, size))) check_psbt(*psbt);
    return 0;
}
