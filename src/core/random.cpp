/*
 * Gives each thread its own 64-bit Mersenne Twister, seeded once from libsodium.
 */
#include "core/random.hpp"

#include <sodium.h>

#include <random>

#include "orvane/secret.hpp"

namespace orvane {

std::uint64_t thread_random_u64() {
    // The lambda runs once per thread, at its first call.
    thread_local std::mt19937_64 generator = [] {
        ensure_sodium();
        std::seed_seq seed{randombytes_random(), randombytes_random(), randombytes_random(), randombytes_random()};
        return std::mt19937_64(seed);
    }();
    return generator();
}

}  // namespace orvane
