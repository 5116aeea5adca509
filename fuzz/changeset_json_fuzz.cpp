// The wallet engine's change set as the wallet file stores it: what reads
// writes back to text that reads to the same change set and writes to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/changeset_json.hpp"
#include "fuzz_check.hpp"
#include "orvane/json/record.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto changes = json::parse_document(fuzz::as_text(data, size), deserialize_wallet_changeset);
    if (!changes) {
        FUZZ_CHECK(changes.error().text().find(" at line ") != std::string::npos);
        return 0;
    }
    std::string written;
    json::Writer writer(written);
    serialize_wallet_changeset(*changes, writer);
    auto again = json::parse_document(written, deserialize_wallet_changeset);
    FUZZ_CHECK(again && *again == *changes);
    std::string rewritten;
    json::Writer rewriter(rewritten);
    serialize_wallet_changeset(*again, rewriter);
    FUZZ_CHECK(rewritten == written);
    return 0;
}
