// The transaction record of the wallet file: what reads writes back to text
// that reads to the same transaction and writes to the same bytes; outpoint
// texts that read print back in lower case.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/transaction_json.hpp"
#include "fuzz_check.hpp"
#include "orvane/json/record.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    if (auto outpoint = deserialize_outpoint(text)) {
        OutPointText printed;
        FUZZ_CHECK(format_outpoint(*outpoint, printed) == fuzz::lower_ascii(text));
    }

    auto tx = json::parse_document(text, deserialize_transaction);
    if (!tx) {
        FUZZ_CHECK(tx.error().text().find(" at line ") != std::string::npos);
        return 0;
    }
    std::string written;
    json::Writer writer(written);
    serialize_transaction(*tx, writer);
    auto again = json::parse_document(written, deserialize_transaction);
    FUZZ_CHECK(again && *again == *tx);
    std::string rewritten;
    json::Writer rewriter(rewritten);
    serialize_transaction(*again, rewriter);
    FUZZ_CHECK(rewritten == written);
    return 0;
}
