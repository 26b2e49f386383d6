#pragma once

#include <optional>
#include <string>

namespace service {

struct TlsFiles
{
    std::string caCertificate;
    std::string serverCertificate;
    std::string serverKey;
};

// The service's own small CA and its certificate for 127.0.0.1, ::1 and localhost, made once in a
// folder of the data folder (files 0600) and reused afterwards. Clients trust the CA's file.
class CertificateAuthority
{
public:
    static std::optional<TlsFiles> ensure(const std::string& folder, std::string& error);

private:
    static bool create(const TlsFiles& files, const std::string& caKeyPath, std::string& error);
};

} // namespace service
