/*
 * Lists the system's network interfaces with getifaddrs, keeps one entry per interface name, and
 * sorts each into loopback, network card or other, using the interface flags and files under the
 * folder given to the constructor. Several decisions are built on those entries: whether to prefer
 * high-quality audio, and whether a host can be reached. The static helpers take any entry list,
 * so one snapshot from detailedStatus can serve several checks. isLoopbackHost cleans up a host
 * string first, then tests it as a name and then as a numeric address.
 */
#include "platform/Network.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

namespace {

constexpr int kArpHardwareEther = 1;

// Each byte passes through unsigned char before tolower, because a negative char value is not a
// valid argument to tolower.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isLoopbackAddress(const std::string& host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    // Bytes 12 to 15 of a v4-mapped address hold the IPv4 address, so byte 12 is its first octet.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

} // namespace

Network::Network(std::string sysClassNet) : m_strSysClassNet(std::move(sysClassNet))
{
}

std::optional<std::vector<ConnectionEntry>> Network::detailedStatus() const
{
    ifaddrs* list = nullptr;
    // On failure the caller gets no list at all, which prefersHighQualityAudio reads as low
    // quality.
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<ConnectionEntry> entries;
    // getifaddrs lists an interface once per address; the flags are the interface's.
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        const std::string name = item->ifa_name ? item->ifa_name : "";
        // The first address seen for a name decides the entry, so later addresses of the same
        // interface are skipped.
        const bool known = std::any_of(entries.begin(), entries.end(),
                                       [&](const ConnectionEntry& entry) { return entry.name == name; });
        if (name.empty() || known)
            continue;
        ConnectionEntry entry;
        entry.name = name;
        // Both flags are required: IFF_UP alone does not mean the link is running.
        entry.connected = (item->ifa_flags & IFF_UP) && (item->ifa_flags & IFF_RUNNING);
        // The loopback flag wins, so classify never reads the folder of a loopback interface.
        entry.type = (item->ifa_flags & IFF_LOOPBACK) ? ConnectionType::Loopback : classify(name);
        entries.push_back(std::move(entry));
    }
    // The entries hold their own copies of the names, so nothing refers into the freed list.
    freeifaddrs(list);
    return entries;
}

// A wireless marker answers NetworkCard without reading the type file. Otherwise the type file
// must read as exactly 1, and a uevent line of DEVTYPE=wwan still turns that into Other.
ConnectionType Network::classify(const std::string& name) const
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(m_strSysClassNet) / name;
    // The error_code overload makes a path that cannot be checked count as absent instead of
    // throwing.
    std::error_code error;
    if (fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error))
        return ConnectionType::NetworkCard;

    std::ifstream typeFile(folder / "type");
    int type = 0;
    // A missing or empty file fails the extraction, and a value such as 772 is not 1; both give
    // Other.
    if (!(typeFile >> type) || type != kArpHardwareEther)
        return ConnectionType::Other;

    // Some cellular modems present themselves as Ethernet; the kernel still names them WWAN.
    std::ifstream uevent(folder / "uevent");
    // A missing uevent file yields no lines, so the interface stays a network card.
    for (std::string line; std::getline(uevent, line);) {
        if (line == "DEVTYPE=wwan")
            return ConnectionType::Other;
    }
    return ConnectionType::NetworkCard;
}

bool Network::prefersHighQualityAudio(std::string_view audioQuality) const
{
    // The match is exact and case-sensitive: "High" or an empty value falls through to detection.
    if (audioQuality == "high")
        return true;
    if (audioQuality == "low")
        return false;
    const auto entries = detailedStatus();
    return entries && hasConnectedNetworkCard(*entries);
}

bool Network::isConnectionUp(std::string_view host, const std::vector<ConnectionEntry>& entries)
{
    // A loopback host counts as up even when no interface is listed. For any other host the host
    // text is ignored, and any connected entry that is not loopback, of either remaining kind, is
    // enough.
    if (isLoopbackHost(host))
        return true;
    return std::any_of(entries.begin(), entries.end(), [](const ConnectionEntry& entry) {
        return entry.connected && entry.type != ConnectionType::Loopback;
    });
}

bool Network::hasConnectedNetworkCard(const std::vector<ConnectionEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const ConnectionEntry& entry) {
        return entry.connected && entry.type == ConnectionType::NetworkCard;
    });
}

// For example, "[::1]" becomes "::1", "LocalHost." becomes "localhost", and "a.localhost" passes
// the suffix test. ".localhost" alone is only 10 characters long, so it falls through to the
// address test and gives false.
bool Network::isLoopbackHost(std::string_view host)
{
    // The brackets are stripped only as a matched pair.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // A single trailing dot, as in the fully qualified "localhost.", is dropped.
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    const std::string lower = lowerCase(host);
    if (lower == "localhost" || (lower.size() > 10 && lower.ends_with(".localhost")))
        return true;
    return isLoopbackAddress(lower);
}

} // namespace platform
