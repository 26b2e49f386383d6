#include "service/CertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace service {

namespace {

struct KeyDeleter
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

constexpr long kDay = 24 * 60 * 60;

KeyPtr makeKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, long validDays)
{
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * kDay);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velmara stand-in"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    return cert;
}

// Creates or replaces the file, mode 0600 whatever the umask.
FILE* openPrivate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600);
    return fdopen(fd, "w");
}

bool writeKey(EVP_PKEY* key, const std::string& path)
{
    FILE* file = openPrivate(path);
    if (!file)
        return false;
    const bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

bool writeCertificate(X509* cert, const std::string& path)
{
    FILE* file = openPrivate(path);
    if (!file)
        return false;
    const bool ok = PEM_write_X509(file, cert) == 1;
    return std::fclose(file) == 0 && ok;
}

} // namespace

std::optional<TlsFiles> CertificateAuthority::ensure(const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    const TlsFiles files{folder + "/ca.pem", folder + "/server.pem", folder + "/server-key.pem"};
    if (fs::exists(files.caCertificate) && fs::exists(files.serverCertificate) && fs::exists(files.serverKey))
        return files;
    if (!create(files, folder + "/ca-key.pem", error))
        return std::nullopt;
    return files;
}

bool CertificateAuthority::create(const TlsFiles& files, const std::string& caKeyPath, std::string& error)
{
    const KeyPtr caKey = makeKey(), serverKey = makeKey();
    if (!caKey || !serverKey) {
        error = "cannot make TLS keys";
        return false;
    }

    CertPtr ca = makeCertificate(caKey.get(), "Velmara stand-in CA", 3650);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    const bool caOk = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                      addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
                      addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
                      X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;

    // Kept under the 825 days that some TLS clients allow a server certificate.
    CertPtr server = makeCertificate(serverKey.get(), "localhost", 800);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    const bool serverOk =
        addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
        addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
        addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
        addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost") &&
        addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") &&
        addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
        X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;

    if (!caOk || !serverOk) {
        error = "cannot sign the TLS certificates";
        return false;
    }
    if (!writeKey(caKey.get(), caKeyPath) || !writeCertificate(ca.get(), files.caCertificate) ||
        !writeKey(serverKey.get(), files.serverKey) ||
        !writeCertificate(server.get(), files.serverCertificate)) {
        error = "cannot write the TLS files";
        return false;
    }
    return true;
}

} // namespace service
