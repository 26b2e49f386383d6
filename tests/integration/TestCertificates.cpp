/*
 * Creates a throwaway certificate authority on disk with OpenSSL and issues server certificates
 * from it. The constructor makes a private temporary folder, builds a self-signed authority, and
 * writes its certificate and key as PEM files. Each issueServer call reads both files back, builds
 * a leaf certificate with a fresh key, signs it with the authority's key and writes the new pair
 * beside them. Every OpenSSL or file failure goes through require, which throws
 * std::runtime_error, and the destructor removes the folder with everything in it.
 */
#include "tests/integration/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

// unique_ptr deleters, so keys and certificates are freed on every exit path, including when
// require throws partway through a build.
struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("TestCertificates: ") + what);
}

// A fresh EC key on the P-256 curve; a null result from EVP_EC_gen is turned into an exception.
Key newKey()
{
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    // The context names the issuer and the subject, so that values such as "hash" and "keyid" can
    // reach the subject's public key and the issuer's subject key identifier; for the authority,
    // both are the same certificate.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    // X509_add_ext stores its own copy, so the local extension is freed whether or not the add
    // succeeded, and only after that is a failure thrown.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    require(added, "adding an extension");
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName, int fromDays, int toDays)
{
    Cert cert(X509_new());
    require(cert != nullptr, "certificate");
    // A version field of 2 means an X.509 v3 certificate, which the extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 128-bit random serial positive in ASN.1 without needing a
    // leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Validity is relative to now, in days turned into seconds using long arithmetic; for example,
    // -1 and 365 give a window from 86400 seconds ago to 31536000 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long{fromDays} * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long{toDays} * 86400);
    // The public key is set here, before any extension is added, because the subject key
    // identifier value "hash" is computed from it. The issuer name and the signature are left to
    // the caller.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// Writes cert when it is non-null and key otherwise, the key as unencrypted PEM; the file is
// closed before the result is checked, so a failed write still releases it.
void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    require(file != nullptr, "opening a PEM file");
    const bool ok = cert ? PEM_write_X509(file, cert) == 1
                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    require(ok, "writing a PEM file");
}

template <typename T, typename Reader>
T readPem(const std::string& path, Reader reader)
{
    // reader is PEM_read_X509 or PEM_read_PrivateKey; the null arguments ask it to allocate a new
    // object and to use no password callback.
    FILE* file = std::fopen(path.c_str(), "r");
    require(file != nullptr, "opening a PEM file");
    T value(reader(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    require(value != nullptr, "reading a PEM file");
    return value;
}

} // namespace

TestCertificates::TestCertificates(const std::string& caName)
{
    // mkdtemp replaces the trailing XXXXXX in place, which is why pattern is passed as writable
    // data and stored in m_folder only after the call succeeds.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmara-certs-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
    m_folder = pattern;
    m_strCaFile = (m_folder / "ca.pem").string();
    m_strCaKeyFile = (m_folder / "ca.key").string();

    const Key key = newKey();
    const Cert cert = newCertificate(key.get(), caName, -1, 365);
    // Self-signed: the issuer name is the certificate's own subject, and it is signed with its own
    // key only after every extension is added, because any later change would invalidate the
    // signature.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing the authority");
    writePem(m_strCaFile, cert.get(), nullptr);
    writePem(m_strCaKeyFile, nullptr, key.get());
}

TestCertificates::~TestCertificates()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_folder, ignored);
}

TestCertificates::Issued TestCertificates::issueServer(const std::string& stem) const
{
    return issueServer(stem, ServerOptions());
}

TestCertificates::Issued TestCertificates::issueServer(const std::string& stem,
                                                       const ServerOptions& options) const
{
    // The authority is read back from its files on each call, so both files must still be in the
    // folder; only their paths are kept between calls.
    const Cert caCert = readPem<Cert>(m_strCaFile, PEM_read_X509);
    const Key caKey = readPem<Key>(m_strCaKeyFile, PEM_read_PrivateKey);

    const Key key = newKey();
    const Cert cert =
        newCertificate(key.get(), options.commonName, options.validFromDays, options.validToDays);
    // The issuer name and the authority key identifier both come from the authority's certificate,
    // which is what lets a verifier chain the leaf to caFile().
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid");
    // An empty altNames leaves the subjectAltName extension out entirely; the default names
    // localhost and 127.0.0.1.
    if (!options.altNames.empty())
        addExtension(cert.get(), caCert.get(), NID_subject_alt_name, options.altNames);
    require(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signing a server certificate");

    // Files are named after stem inside the shared folder, so issuing twice with the same stem
    // overwrites the earlier pair.
    Issued issued{(m_folder / (stem + ".pem")).string(), (m_folder / (stem + ".key")).string()};
    writePem(issued.certFile, cert.get(), nullptr);
    writePem(issued.keyFile, nullptr, key.get());
    return issued;
}
