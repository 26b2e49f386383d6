#pragma once

#include <sys/types.h>

#include <string>

namespace service {

// What the client needs to find the user's own service.
struct Description
{
    pid_t pid = 0;
    int httpPort = 0;
    int httpsPort = 0;
    std::string caFile;      // absolute
    std::string accountFile; // absolute
};

// The file by which the client finds the user's own service: key=value lines (pid, http_port,
// https_port, ca, account), mode 0600 in a folder of mode 0700, written whole through a rename.
class ServiceDescription
{
public:
    explicit ServiceDescription(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // Makes the folder, or accepts it when it is the user's alone; false, with error, otherwise.
    bool prepareFolder(std::string& error) const;
    bool write(const Description& description, std::string& error) const;
    // Removes the file while it still names pid: a service started since keeps its own.
    void removeIfOf(pid_t pid) const;

    static std::string text(const Description& description);

private:
    std::string m_path;
};

} // namespace service
