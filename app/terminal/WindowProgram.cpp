/*
 * Finds the window program beside the running one through /proc/self/exe and replaces this process
 * with it, giving back a reason when that fails.
 */
#include "app/terminal/WindowProgram.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace WindowProgram {

std::string path()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return (self.parent_path() / "velmara-window").string();
}

std::string exec(char** argv)
{
    const std::string program = path();
    if (program.empty())
        return "the running program's folder is unknown";
    ::execv(program.c_str(), argv);
    // execv returns only on failure, with errno set.
    return program + ": " + std::strerror(errno);
}

} // namespace WindowProgram
