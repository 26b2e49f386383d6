#pragma once

#include <optional>
#include <string>
#include <vector>

namespace service {

struct TlsFiles
{
    std::string caCertificate;
    std::string serverCertificate;
    std::string serverKey;
};

// The service's own small CA and its server certificate, made in a folder of the data folder
// (files 0600) and reused afterwards. Clients trust the CA's file. The server certificate names
// loopback and whatever the service is bound to; when that set changes, a new server certificate
// is issued by the same CA, so a client that trusts the CA keeps working.
class CertificateAuthority
{
public:
    // The names ("IP:..." or "DNS:...", sorted) a service bound to that address is reached by:
    // 127.0.0.1, ::1 and localhost always; the address itself; for a wildcard address (0.0.0.0 or
    // ::) every address of the machine's interfaces and its host name.
    static std::vector<std::string> serverNames(const std::string& bindAddress);

    static std::optional<TlsFiles> ensure(const std::string& folder, const std::string& bindAddress,
                                          std::string& error);

private:
    static bool createAuthority(const std::string& caPath, const std::string& caKeyPath, std::string& error);
    static bool issueServer(const TlsFiles& files, const std::string& caKeyPath,
                            const std::vector<std::string>& names, std::string& error);
};

} // namespace service
