#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "electrum_server/test_pki.hpp"
#include "orvane/electrum/tls_stream.hpp"

namespace orvane::electrum {

// One test CA per test suite, and client options that trust only it.
class PkiTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new test::TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }

    static TransportOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        TransportOptions options;
        options.timeout = timeout;
        options.trust_anchors = TrustAnchors{pki_->ca_pem()};
        return options;
    }

    inline static test::TestPki* pki_ = nullptr;
};

}  // namespace orvane::electrum
