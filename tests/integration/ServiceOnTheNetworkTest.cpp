/*
 * Starts the service bound to a real interface address and then to every address, and checks the
 * TLS server certificate it writes into its data folder. It checks which subject alternative names
 * the certificate carries, that it is kept for the same bind address, and that it is reissued from
 * the kept CA for another. It also checks that an HTTPS fetch validates only against the serving
 * CA. Helpers list interface addresses through getifaddrs and read certificate names through
 * OpenSSL. Each start in one test uses the same temporary data folder, so a later start sees the
 * files an earlier one left.
 */
#include "protocol/HTTPHandler.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// An IPv4 address of one of the machine's interfaces that is not loopback, if it has one.
std::optional<std::string> networkAddress()
{
    // Stays empty when getifaddrs fails or no interface qualifies; SetUp then skips the test.
    std::optional<std::string> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    // The walk ends at the first match through the !found condition, so with several qualifying
    // interfaces the one the system lists first is used.
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // Entries with no address, non-IPv4 entries, loopback and interfaces that are down are
        // passed over.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        // The cast to sockaddr_in is valid because sa_family was checked to be AF_INET above.
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    // The list is released on every path that got one; the early return above only happens when
    // getifaddrs allocated nothing.
    freeifaddrs(list);
    return found;
}

// The subject alternative names of a PEM certificate, as "IP:..." and "DNS:...".
std::vector<std::string> certificateNames(const std::string& path)
{
    // Failing to open or parse the file gives an empty list, so the contains checks in the tests
    // fail instead of the test crashing.
    std::vector<std::string> names;
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return names;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    // The file is closed as soon as PEM_read_X509 has read the certificate, before any of the
    // exits below.
    std::fclose(file);
    if (!cert)
        return names;
    // Null when the certificate has no subject alternative name extension; the loop condition then
    // runs no iterations.
    auto* all = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; all && i < sk_GENERAL_NAME_num(all); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(all, i);
        // ASN.1 strings need not end in NUL, so the DNS text is built from the data pointer and
        // its explicit length.
        if (name->type == GEN_DNS) {
            names.push_back("DNS:" +
                            std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                        static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName))));
        } else if (name->type == GEN_IPADD) {
            // IP entries hold raw address bytes: a length of 4 is read as IPv4, anything else as
            // IPv6, e.g. bytes 7F 00 00 01 become IP:127.0.0.1.
            const int length = ASN1_STRING_length(name->d.iPAddress);
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text,
                      sizeof text);
            names.push_back(std::string("IP:") + text);
        }
    }
    // The decoded name stack and the certificate both belong to this function and are freed once
    // their contents are copied into strings.
    GENERAL_NAMES_free(all);
    X509_free(cert);
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class ServiceOnTheNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<std::string> address = networkAddress();
        // Binding to a non-loopback address is what these tests exercise, so a machine with only
        // loopback skips them instead of failing.
        if (!address)
            GTEST_SKIP() << "the machine has no address besides loopback";
        m_strAddress = *address;
    }

    std::unique_ptr<velmara::testing::ServiceProcess> start(const std::string& bindAddress)
    {
        velmara::testing::ServiceProcess::Options options;
        // Every start in a test uses this same folder, so the TLS files one start wrote are what
        // the next start finds.
        options.dataDir = m_folder.file("data");
        options.extraArgs = {"--bind", bindAddress};
        auto service = std::make_unique<velmara::testing::ServiceProcess>(options);
        std::string error;
        // A failed start records the reason and returns null, leaving the caller to stop with
        // ASSERT_NE.
        if (!service->start(&error)) {
            ADD_FAILURE() << "the service did not start on " << bindAddress << ": " << error;
            return nullptr;
        }
        return service;
    }

    // Fetches a picture the service serves, over TLS, trusting only the CA file given.
    static HTTPResult fetchOverTls(const std::string& host, int port, const std::string& caFile)
    {
        // A fresh handler per call, so no trust setting carries over between fetches made with
        // different CA files.
        HTTPHandler::Options options;
        options.caFile = caFile;
        HTTPHandler handler(options);
        const HTTPResult ready = handler.init();
        // An init failure is returned unchanged, so the caller's comparison with HTTP_OK fails on
        // it as well.
        if (ready != HTTP_OK)
            return ready;
        return handler.getURL("https://" + host + ":" + std::to_string(port) + "/media/art/1.png");
    }

    // Resolves a name inside the tls subfolder of the shared data folder, e.g. server.pem becomes
    // data/tls/server.pem.
    std::string tlsFile(const std::string& name) const { return m_folder.file("data") + "/tls/" + name; }

    TempFolder m_folder;
    std::string m_strAddress;
};

TEST_F(ServiceOnTheNetwork, ACertificateNamesWhatTheServiceIsBoundToAndTheCaStays)
{
    // Copies taken while the first service runs, against which the later starts are compared.
    std::string caKept;
    std::string issuedForAddress;
    {
        // Each block's service is destroyed at its closing brace, so the next block starts a new
        // process over the same data folder.
        const auto service = start(m_strAddress);
        ASSERT_NE(service, nullptr);
        const std::vector<std::string> names = certificateNames(tlsFile("server.pem"));
        EXPECT_TRUE(contains(names, "IP:" + m_strAddress)) << ::testing::PrintToString(names);
        // Loopback is named alongside the bound address.
        EXPECT_TRUE(contains(names, "IP:127.0.0.1")) << ::testing::PrintToString(names);
        EXPECT_EQ(fetchOverTls(m_strAddress, service->httpsPort(), service->caFile()), HTTP_OK);
        caKept = TempFolder::read(tlsFile("ca.pem"));
        issuedForAddress = TempFolder::read(tlsFile("server.pem"));
    }
    {
        // The same address again: the certificate made for it is kept.
        const auto service = start(m_strAddress);
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(TempFolder::read(tlsFile("server.pem")), issuedForAddress);
    }
    {
        // Every address: a new server certificate from the same CA, naming each interface and the
        // host, which a client that trusted the CA before still accepts.
        const auto service = start("0.0.0.0");
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(TempFolder::read(tlsFile("ca.pem")), caKept);
        EXPECT_NE(TempFolder::read(tlsFile("server.pem")), issuedForAddress);
        const std::vector<std::string> names = certificateNames(tlsFile("server.pem"));
        EXPECT_TRUE(contains(names, "IP:" + m_strAddress)) << ::testing::PrintToString(names);
        EXPECT_TRUE(contains(names, "IP:127.0.0.1")) << ::testing::PrintToString(names);
        // The buffer is zeroed and gethostname is given one byte less than its size, so the name
        // stays NUL-terminated even if truncated.
        char host[256] = {};
        ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
        EXPECT_TRUE(contains(names, std::string("DNS:") + host)) << ::testing::PrintToString(names);
        EXPECT_EQ(fetchOverTls(m_strAddress, service->httpsPort(), service->caFile()), HTTP_OK);
        // Fetching through loopback as well shows one certificate serves both addresses when bound
        // to 0.0.0.0.
        EXPECT_EQ(fetchOverTls("127.0.0.1", service->httpsPort(), service->caFile()), HTTP_OK);
    }
}

TEST_F(ServiceOnTheNetwork, AClientTrustingAnotherCaIsRefused)
{
    const auto service = start(m_strAddress);
    ASSERT_NE(service, nullptr);
    // A CA of another service's data folder: the same kind of certificate, not the one that signed.
    velmara::testing::ServiceProcess::Options options;
    // Default options, unlike start(), which points the data folder at this test's shared folder.
    auto other = std::make_unique<velmara::testing::ServiceProcess>(options);
    ASSERT_TRUE(other->start());
    // Refused with the other CA and accepted with the serving one: only the CA that signed the
    // server certificate is trusted.
    EXPECT_NE(fetchOverTls(m_strAddress, service->httpsPort(), other->caFile()), HTTP_OK);
    EXPECT_EQ(fetchOverTls(m_strAddress, service->httpsPort(), service->caFile()), HTTP_OK);
}

} // namespace
