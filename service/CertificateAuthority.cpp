/*
 * Keeps a private CA and a server certificate in one folder: the CA is created once, and the
 * server certificate is issued again whenever the names it must cover change. ensure builds the
 * sorted name list with serverNames. If the CA certificate or key is missing, it calls
 * createAuthority first. Otherwise it compares the list with the text in the names file, and
 * returns the existing files only when both server files exist and the text matches. Every other
 * path runs issueServer, which reads the CA back from disk and signs a new server key, and then
 * records the list. All keys are P-256 EC, signatures use SHA-256, and every file is written
 * through openPrivate.
 */
#include "service/CertificateAuthority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace service {

namespace {

// These deleters let unique_ptr free OpenSSL keys and certificates with their own free functions,
// so each early return below releases them.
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

// Seconds in a day, the unit for the offsets passed to X509_gmtime_adj.
constexpr long kDay = 24 * 60 * 60;

KeyPtr makeKey()
{
    // EVP_EC_gen gives null on failure, and callers test for that through the empty KeyPtr.
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Setting issuer and subject lets the "hash" and "keyid:always" values read the subject's
    // public key and the issuer's key identifier; for the CA both are the same certificate.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext keeps its own copy, so the local extension is freed whether or not the add
    // succeeded.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, long validDays)
{
    CertPtr cert(X509_new());
    // Version value 2 is X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // notBefore is set a day in the past so that a client whose clock runs behind still accepts a
    // new certificate; notAfter is validDays ahead, for example 3650 days for the CA.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * kDay);
    X509_set_pubkey(cert.get(), key);
    // Only the subject is filled here; each caller sets the issuer name, and the CA copies its own
    // subject.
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
    // The mode passed to open applies only when the file is created, so fchmod also narrows a file
    // that already existed with wider permissions.
    fchmod(fd, 0600);
    return fdopen(fd, "w");
}

bool writeKey(EVP_PKEY* key, const std::string& path)
{
    FILE* file = openPrivate(path);
    if (!file)
        return false;
    const bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose runs even after a failed PEM write, and an error while flushing at close also counts
    // as failure.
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

// The file beside the server certificate that lists the names it was issued for, one a line.
constexpr const char* kNamesFile = "server-names";

// The buffer is sized for IPv6 so that it fits both families; only the parse result is used.
bool isIpAddress(const std::string& text, int family)
{
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(family, text.c_str(), bytes) == 1;
}

// Host names go into the certificate as they are: letters, digits, dots and dashes only.
bool isHostName(const std::string& text)
{
    // 253 characters is the longest DNS name in text form; an empty name or one with any other
    // character gets no DNS entry.
    return !text.empty() && text.size() <= 253 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-';
    });
}

std::string nameFor(const std::string& address)
{
    if (isIpAddress(address, AF_INET) || isIpAddress(address, AF_INET6))
        return "IP:" + address;
    if (isHostName(address))
        return "DNS:" + address;
    return {};
}

// Every address of the machine's interfaces that is up. IPv6 link-local addresses are left out:
// they name no host without their interface.
std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr))
                continue;
            inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        // The same address can come from several entries; serverNames removes those duplicates.
        addresses.emplace_back(text);
    }
    freeifaddrs(list);
    return addresses;
}

// Builds one non-critical subjectAltName extension from "IP:" and "DNS:" names. A name with
// neither prefix leaves entry null, which fails the whole call.
bool addSubjectAltNames(X509* cert, const std::vector<std::string>& names)
{
    GENERAL_NAMES* all = sk_GENERAL_NAME_new_null();
    bool ok = all != nullptr;
    for (const std::string& name : names) {
        if (!ok)
            break;
        GENERAL_NAME* entry = nullptr;
        if (name.rfind("IP:", 0) == 0) {
            // a2i_IPADDRESS turns the text after "IP:" into 4 or 16 raw bytes. On success, set0
            // passes ownership of those bytes to the entry.
            ASN1_OCTET_STRING* address = a2i_IPADDRESS(name.c_str() + 3);
            entry = address ? GENERAL_NAME_new() : nullptr;
            if (entry)
                GENERAL_NAME_set0_value(entry, GEN_IPADD, address);
            else
                ASN1_OCTET_STRING_free(address);
        } else if (name.rfind("DNS:", 0) == 0) {
            ASN1_IA5STRING* host = ASN1_IA5STRING_new();
            // A length of -1 makes ASN1_STRING_set take the length of the C string after "DNS:".
            entry = host && ASN1_STRING_set(host, name.c_str() + 4, -1) == 1 ? GENERAL_NAME_new() : nullptr;
            if (entry)
                GENERAL_NAME_set0_value(entry, GEN_DNS, host);
            else
                ASN1_IA5STRING_free(host);
        }
        // On failure the entry is freed here. Entries already pushed are freed with the stack
        // below, and the loop stops at its next turn.
        ok = entry && sk_GENERAL_NAME_push(all, entry) > 0;
        if (!ok)
            GENERAL_NAME_free(entry);
    }
    // X509_add1_ext_i2d encodes the stack into the certificate, so the stack and its entries are
    // freed afterwards whatever the outcome.
    ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, all, 0, X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(all);
    return ok;
}

// Returns null when the file cannot be opened or holds no PEM private key.
KeyPtr readKey(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return nullptr;
    KeyPtr key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

// Returns null when the file cannot be opened or holds no PEM certificate.
CertPtr readCertificate(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return nullptr;
    CertPtr cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return cert;
}

// This is the exact text kept in the names file and compared in ensure. Because serverNames sorts
// and de-duplicates, equal sets give equal text.
std::string joinLines(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

// A missing or unreadable file gives an empty string. That never equals a joined list, since every
// list holds the three loopback names.
std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Goes through openPrivate, so the names file is also mode 0600.
bool writeText(const std::string& path, const std::string& text)
{
    FILE* file = openPrivate(path);
    if (!file)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

std::vector<std::string> CertificateAuthority::serverNames(const std::string& bindAddress)
{
    std::vector<std::string> names = {"IP:127.0.0.1", "IP:::1", "DNS:localhost"};
    if (bindAddress == "0.0.0.0" || bindAddress == "::") {
        for (const std::string& address : interfaceAddresses())
            names.push_back("IP:" + address);
        // Passing one byte less than the buffer keeps a terminating zero even if the host name is
        // truncated.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && isHostName(host))
            names.push_back(std::string("DNS:") + host);
    } else if (const std::string name = nameFor(bindAddress); !name.empty()) {
        names.push_back(name);
    }
    // std::unique drops only adjacent duplicates, so sorting must come first; loopback interface
    // addresses repeat the fixed names.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<TlsFiles> CertificateAuthority::ensure(const std::string& folder,
                                                     const std::string& bindAddress, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made or restricted shows up later as a
    // write failure.
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    const TlsFiles files{folder + "/ca.pem", folder + "/server.pem", folder + "/server-key.pem"};
    const std::string caKeyPath = folder + "/ca-key.pem";
    const std::string namesPath = folder + "/" + kNamesFile;
    const std::vector<std::string> names = serverNames(bindAddress);

    // A new CA always falls through to issueServer, because a server certificate signed by an
    // earlier CA would no longer chain to it.
    if (!fs::exists(files.caCertificate) || !fs::exists(caKeyPath)) {
        if (!createAuthority(files.caCertificate, caKeyPath, error))
            return std::nullopt;
    } else if (fs::exists(files.serverCertificate) && fs::exists(files.serverKey)) {
        // A folder from before the names were kept was issued for loopback alone.
        const std::string issuedFor =
            fs::exists(namesPath) ? readText(namesPath) : joinLines(serverNames("127.0.0.1"));
        // Only an exact match with the current list reuses the existing server files.
        if (issuedFor == joinLines(names))
            return files;
    }
    // The names file is written only after both server files. If that fails, the old or missing
    // list stays, and the next start issues the certificate again.
    if (!issueServer(files, caKeyPath, names, error))
        return std::nullopt;
    if (!writeText(namesPath, joinLines(names))) {
        error = "cannot write the TLS files";
        return std::nullopt;
    }
    return files;
}

bool CertificateAuthority::createAuthority(const std::string& caPath, const std::string& caKeyPath,
                                           std::string& error)
{
    // The CA's key is made here and later signs every server certificate.
    const KeyPtr caKey = makeKey();
    if (!caKey) {
        error = "cannot make TLS keys";
        return false;
    }
    // The CA is valid for ten years. pathlen:0 below lets it sign end-entity certificates only.
    CertPtr ca = makeCertificate(caKey.get(), "Velmara stand-in CA", 3650);
    // The issuer equals the subject: the CA is self-signed with its own key.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    const bool caOk = addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                      addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
                      addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
                      X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0;
    if (!caOk) {
        error = "cannot sign the TLS certificates";
        return false;
    }
    // The key is written before the certificate. If the second write fails, ensure later finds a
    // file missing and creates the authority again.
    if (!writeKey(caKey.get(), caKeyPath) || !writeCertificate(ca.get(), caPath)) {
        error = "cannot write the TLS files";
        return false;
    }
    return true;
}

bool CertificateAuthority::issueServer(const TlsFiles& files, const std::string& caKeyPath,
                                       const std::vector<std::string>& names, std::string& error)
{
    // The CA is read from disk even right after createAuthority, so both paths sign with exactly
    // what is stored.
    const KeyPtr caKey = readKey(caKeyPath);
    const CertPtr ca = readCertificate(files.caCertificate);
    if (!caKey || !ca) {
        error = "cannot read the service's CA from " + files.caCertificate;
        return false;
    }
    const KeyPtr serverKey = makeKey();
    if (!serverKey) {
        error = "cannot make TLS keys";
        return false;
    }
    // Kept under the 825 days that some TLS clients allow a server certificate.
    CertPtr server = makeCertificate(serverKey.get(), "localhost", 800);
    // The authority key identifier set with keyid:always needs the CA's subject key identifier,
    // which createAuthority adds.
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    const bool serverOk =
        addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
        addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
        addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
        addSubjectAltNames(server.get(), names) &&
        addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") &&
        addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
        X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0;
    if (!serverOk) {
        error = "cannot sign the TLS certificates";
        return false;
    }
    // The server key is replaced before the certificate, so a failure here leaves the names file
    // unchanged and a new issue follows at the next start.
    if (!writeKey(serverKey.get(), files.serverKey) ||
        !writeCertificate(server.get(), files.serverCertificate)) {
        error = "cannot write the TLS files";
        return false;
    }
    return true;
}

} // namespace service
