#include "service/ServiceDescription.h"

#include "service/common/PrivateFile.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace service {

bool ServiceDescription::prepareFolder(std::string& error) const
{
    return private_file::ensureFolder(std::filesystem::path(m_path).parent_path().string(), error);
}

std::string ServiceDescription::text(const Description& description)
{
    return "pid=" + std::to_string(description.pid) + "\nhttp_port=" + std::to_string(description.httpPort) +
           "\nhttps_port=" + std::to_string(description.httpsPort) + "\nca=" + description.caFile +
           "\naccount=" + description.accountFile + "\n";
}

bool ServiceDescription::write(const Description& description, std::string& error) const
{
    return private_file::write(m_path, text(description), error);
}

void ServiceDescription::removeIfOf(pid_t pid) const
{
    std::ifstream in(m_path);
    std::string line;
    const std::string ours = "pid=" + std::to_string(pid);
    while (std::getline(in, line))
        if (line == ours) {
            // Another service of the same data cannot start before this one ends (the data
            // folder's lock), so nothing replaces the file between the read and the unlink.
            ::unlink(m_path.c_str());
            return;
        }
}

} // namespace service
