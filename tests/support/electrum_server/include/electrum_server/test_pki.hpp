#pragma once

#include <memory>
#include <string>

namespace orvane::test {

// What the server presents, relative to the test CA.
enum class CertificateKind {
    good,         // for localhost, 127.0.0.1 and ::1, signed by the CA, valid now
    self_signed,  // same names, signed by its own key
    expired,      // signed by the CA, validity ended yesterday
    other_host,   // signed by the CA, valid now, for "other.invalid" only
};

struct ServerIdentity {
    std::string certificate_pem;
    std::string key_pem;
};

// A certificate authority made in memory for one test run. Keys are P-256 so
// that making one is quick. Any OpenSSL failure here aborts the test program:
// there is nothing a test could do about it.
class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // The CA certificate, to be used as the client's trust anchors.
    const std::string& ca_pem() const { return ca_pem_; }
    ServerIdentity issue(CertificateKind kind) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string ca_pem_;
};

}  // namespace orvane::test
