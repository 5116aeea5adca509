#include "test_signer.hpp"

// Waits for the PSBT and key code of the Bitcoin library; until then the fake
// device refuses the two key commands loudly.
namespace fake_hwi {

std::expected<std::string, std::string> account_xpub(const std::string&) {
    return std::unexpected("key commands are not available in this build of the test device");
}

std::expected<std::string, std::string> sign_psbt(const std::string&, bool) {
    return std::unexpected("key commands are not available in this build of the test device");
}

}  // namespace fake_hwi
