#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ConnectionType
{
    Loopback,
    NetworkCard, // Ethernet or Wi-Fi
    Other,       // cellular modems, tunnels, point-to-point links
};

struct ConnectionEntry
{
    std::string name;
    ConnectionType type = ConnectionType::Other;
    bool connected = false; // up, with a carrier
};

// What stands in for the handset's connection manager: the system's network interfaces, read from
// getifaddrs and classified by /sys/class/net/<name>.
class Network
{
public:
    explicit Network(std::string sysClassNet = "/sys/class/net");

    // Every interface once, with its kind and state; nothing when the system cannot be asked.
    std::optional<std::vector<ConnectionEntry>> detailedStatus() const;

    // The kind of one interface that is not loopback: Ethernet (type 1) or wireless is a network
    // card, unless the kernel calls it a WWAN device.
    ConnectionType classify(const std::string& name) const;

    // "high" and "low" force the choice; otherwise a connected network card means high quality, and
    // any failure to tell means low.
    bool prefersHighQualityAudio(std::string_view audioQuality) const;

    // A host is reachable when it is a loopback name or address, or when a connection other than
    // loopback is up.
    static bool isConnectionUp(std::string_view host, const std::vector<ConnectionEntry>& entries);

    static bool hasConnectedNetworkCard(const std::vector<ConnectionEntry>& entries);

    // "localhost" (and names under it), 127.0.0.0/8 and ::1, with or without brackets.
    static bool isLoopbackHost(std::string_view host);

private:
    std::string m_strSysClassNet;
};

} // namespace platform
