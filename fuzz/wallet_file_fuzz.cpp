// Wallet files read from disk. A file that passes the header check is opened
// under a fixed key (no real key derivation: it would cost 64 MiB and a
// second per input), which must refuse anything not sealed under it. The
// input also serves as a plaintext: sealed and opened again it must come back
// unchanged, and any single changed byte of the sealed file must be refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/wallet_file.hpp"
#include "fuzz_check.hpp"

using namespace orvane;

namespace {

const FileKey& fixed_key() {
    static const FileKey key = [] {
        FileKey k;
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0xA5 ^ i);
        return k;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);

    if (check_wallet_file_header(file)) {
        FUZZ_CHECK(size >= WALLET_FILE_MIN_SIZE);
        const WalletSalt salt = wallet_file_salt(file);
        FUZZ_CHECK(std::equal(salt.begin(), salt.end(), data + 8));
        if (auto plaintext = decrypt_wallet_file(file, fixed_key())) {
            FUZZ_CHECK(plaintext->size() == size - WALLET_FILE_MIN_SIZE);
        }
    } else {
        FUZZ_CHECK(size < WALLET_FILE_MIN_SIZE ||
                   !std::equal(WALLET_FILE_MAGIC.begin(), WALLET_FILE_MAGIC.end(), data));
    }

    WalletSalt salt{};
    std::copy_n(data, std::min(size, salt.size()), salt.begin());
    auto sealed = encrypt_wallet_file(file, fixed_key(), salt);
    FUZZ_CHECK(sealed.has_value());
    FUZZ_CHECK(sealed->size() == size + WALLET_FILE_MIN_SIZE);
    FUZZ_CHECK(check_wallet_file_header(*sealed).has_value());
    FUZZ_CHECK(wallet_file_salt(*sealed) == salt);
    auto opened = decrypt_wallet_file(*sealed, fixed_key());
    FUZZ_CHECK(opened && opened->view() == fuzz::as_text(data, size));

    std::vector<std::uint8_t> altered = *sealed;
    const std::size_t at = size == 0 ? 0 : data[0] * 131u % altered.size();
    altered[at] ^= static_cast<std::uint8_t>(size == 0 ? 1 : data[size - 1] | 1);
    FUZZ_CHECK(!decrypt_wallet_file(altered, fixed_key()).has_value());
    return 0;
}
