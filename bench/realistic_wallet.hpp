#pragma once

// The wallet the file and JSON benchmarks run on: the test phrase's wallet
// with the realistic history (20,000 transactions over 400 addresses per
// keychain, the last 200 unconfirmed), synchronised over the local TLS test
// network once per benchmark process, in a folder that lives as long as the
// process.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "temp_dir.hpp"
#include "test_network.hpp"
#include "wallet_history.hpp"

namespace orvane::bench {

inline constexpr std::string_view REALISTIC_PASSWORD = "benchmark password";

// The synced wallet file; it is closed (its lock released) when this returns.
inline const std::filesystem::path& realistic_wallet_file() {
    static const auto made = [] {
        auto dir = std::make_unique<testing::TempDir>();
        const auto started = std::chrono::steady_clock::now();
        {
            testing::TestNetwork network(std::chrono::milliseconds(60'000));
            auto session = testing::create_synced_wallet(network, *dir / "realistic.orvane", REALISTIC_PASSWORD,
                                                         testing::REALISTIC_HISTORY);
            if (!session) {
                std::fprintf(stderr, "the realistic wallet could not be made: %s\n", session.error().text().c_str());
                std::abort();
            }
        }
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "realistic wallet: %.1f MB, made and synchronised in %.1f s\n",
                     static_cast<double>(std::filesystem::file_size(*dir / "realistic.orvane")) / 1e6, seconds);
        std::filesystem::path path = *dir / "realistic.orvane";
        return std::pair(std::move(dir), std::move(path));
    }();
    return made.second;
}

}  // namespace orvane::bench
