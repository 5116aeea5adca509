#pragma once

struct secp256k1_context_struct;

namespace orvane::btc {

// The process-wide libsecp256k1 context (signing and verification), created
// and randomised on first use. Safe to share between threads: it is only read.
const secp256k1_context_struct* secp_context();

}  // namespace orvane::btc
