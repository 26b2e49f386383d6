#pragma once

#include <filesystem>
#include <string>

// A certificate authority made for one test run, in a temporary folder removed afterwards, and the
// server certificates it issues. PEM files, EC P-256 keys.
class TestCertificates
{
public:
    struct Issued
    {
        std::string certFile;
        std::string keyFile;
    };

    struct ServerOptions
    {
        std::string commonName = "localhost";
        std::string altNames = "DNS:localhost,IP:127.0.0.1";
        int validFromDays = -1; // relative to now
        int validToDays = 30;
    };

    // Throws std::runtime_error when OpenSSL or the file system fails.
    explicit TestCertificates(const std::string& caName = "Velmara Test CA");
    ~TestCertificates();

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& caFile() const { return m_strCaFile; }
    const std::filesystem::path& folder() const { return m_folder; }

    // A server certificate signed by this authority; stem names its two files.
    Issued issueServer(const std::string& stem, const ServerOptions& options) const;
    Issued issueServer(const std::string& stem) const;

private:
    std::filesystem::path m_folder;
    std::string m_strCaFile;
    std::string m_strCaKeyFile;
};
