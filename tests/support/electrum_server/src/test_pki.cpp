/*
 * Creates a throwaway certificate authority with OpenSSL and issues TLS server certificates from
 * it for tests. The constructor generates a P-256 CA key and a self-signed CA certificate, kept in
 * Keys for the object's life, and stores the CA's PEM. issue makes a fresh key and leaf
 * certificate on each call, shaped by CertificateKind: CA-signed, self-signed, already expired, or
 * named for another host. Certificates are built by make_certificate, given extensions, and signed
 * last, so the signature covers the extensions. Any OpenSSL failure aborts the process through
 * require.
 */
#include "electrum_server/test_pki.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvane::test {

namespace {

constexpr long DAY = 24L * 60 * 60;

// Tests cannot go on without their certificates, so a failure prints what failed and aborts
// instead of returning.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "test PKI: %s failed\n", what);
        std::abort();
    }
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void set_name(X509_NAME* name, const char* common_name) {
    require(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvane tests"),
                                       -1, -1, 0) == 1,
            "name");
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                                       -1, -1, 0) == 1,
            "name");
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Value strings that refer to the subject or issuer certificate are resolved against the two
    // given here.
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(extension != nullptr, "extension");
    require(X509_add_ext(certificate, extension, -1) == 1, "adding an extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `key`, valid from now + not_before to now + not_after
// (seconds), issued by `issuer` (itself when null); signed later, once its
// extensions are in.
CertPtr make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, long not_before, long not_after) {
    CertPtr certificate(X509_new());
    require(certificate != nullptr, "X509_new");
    // Version value 2 means an X.509 v3 certificate, the version that carries extensions.
    require(X509_set_version(certificate.get(), 2) == 1, "version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 128-bit random serial positive as an ASN.1 integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr,
            "serial");
    BN_free(number);
    // Offsets are seconds from now, so a negative not_before puts the start in the past.
    require(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), not_before) != nullptr, "validity");
    require(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), not_after) != nullptr, "validity");
    require(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    set_name(X509_get_subject_name(certificate.get()), common_name);
    // With no issuer, the certificate names itself as issuer and becomes self-signed once signed
    // with its own key.
    X509* issued_by = issuer != nullptr ? issuer : certificate.get();
    require(X509_set_issuer_name(certificate.get(), X509_get_subject_name(issued_by)) == 1, "issuer");
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* signer) { require(X509_sign(certificate, signer, EVP_sha256()) > 0, "signing"); }

std::string certificate_pem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1, "writing a certificate");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

// The key is written unencrypted, with no cipher or passphrase.
std::string key_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "writing a key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

struct TestPki::Keys {
    KeyPtr ca_key;
    CertPtr ca_certificate;
};

TestPki::TestPki() : keys_(std::make_unique<Keys>()) {
    keys_->ca_key = new_key();
    // The CA runs from a day ago to 30 days ahead and may sign certificates and CRLs.
    keys_->ca_certificate = make_certificate(keys_->ca_key.get(), "Orvane test CA", nullptr, -DAY, 30 * DAY);
    X509* ca = keys_->ca_certificate.get();
    add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca, ca, NID_subject_key_identifier, "hash");
    sign(ca, keys_->ca_key.get());
    ca_pem_ = certificate_pem(ca);
}

TestPki::~TestPki() = default;

ServerIdentity TestPki::issue(CertificateKind kind) const {
    KeyPtr key = new_key();
    const bool self_signed = kind == CertificateKind::self_signed;
    X509* issuer = self_signed ? nullptr : keys_->ca_certificate.get();
    EVP_PKEY* signer = self_signed ? key.get() : keys_->ca_key.get();
    // An expired certificate ran from ten days ago to a day ago; the other kinds run from a day
    // ago to 30 days ahead.
    const long not_before = kind == CertificateKind::expired ? -10 * DAY : -DAY;
    const long not_after = kind == CertificateKind::expired ? -DAY : 30 * DAY;
    // The names cover localhost and both loopback addresses, or only other.invalid for the
    // wrong-host kind, which also sets the common name.
    const char* names = kind == CertificateKind::other_host ? "DNS:other.invalid" : "DNS:localhost,IP:127.0.0.1,IP:::1";
    CertPtr certificate = make_certificate(
        key.get(), kind == CertificateKind::other_host ? "other.invalid" : "localhost", issuer, not_before, not_after);
    // A self-signed leaf is its own issuer for extensions and signs with its own key; the others
    // sign with the CA key.
    X509* issued_by = issuer != nullptr ? issuer : certificate.get();
    add_extension(certificate.get(), issued_by, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate.get(), issued_by, NID_key_usage, "critical,digitalSignature");
    add_extension(certificate.get(), issued_by, NID_ext_key_usage, "serverAuth");
    add_extension(certificate.get(), issued_by, NID_subject_alt_name, names);
    sign(certificate.get(), signer);
    return ServerIdentity{certificate_pem(certificate.get()), key_pem(key.get())};
}

}  // namespace orvane::test
