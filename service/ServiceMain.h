#pragma once

#include <string>
#include <vector>

namespace service {

// Sets the service up in its data folder, starts the plain and the TLS listener, prints the ready
// line and serves until SIGTERM or SIGINT. Returns the process exit status.
class ServiceMain
{
public:
    static int run(const std::vector<std::string>& args);
};

} // namespace service
