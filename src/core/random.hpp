#pragma once

#include <cstdint>

namespace orvane {

// A 64-bit number from the thread's generator, seeded from the OS. Fast and
// unpredictable enough for names and draws that guard nothing secret (the
// temporary file of a save, the words the word check asks for); keys and
// salts take their bytes from libsodium directly.
std::uint64_t thread_random_u64();

}  // namespace orvane
