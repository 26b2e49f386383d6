#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace service::testing {
namespace {

using velmara::testing::ServiceProcess;

// A connection to the service on loopback, closed by the destructor.
class RawConnection
{
public:
    explicit RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bConnected =
            m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_bConnected; }
    bool send(const std::string& text) const
    {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }

private:
    int m_fd;
    bool m_bConnected = false;
};

// A client that keeps a request coming a line at a time never lets the service's read time out, so
// the service stops on SIGTERM only if it does not wait for that client.
TEST(StopTest, SigtermEndsTheServiceWhileAClientHoldsARequestOpen)
{
    ServiceProcess service;
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    RawConnection client(service.httpPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("POST /services/json/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"));

    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool ended = false;
    // A line well within the service's read timeout each time, and few of them in all.
    auto nextLine = std::chrono::steady_clock::now();
    for (int header = 0; !ended && std::chrono::steady_clock::now() < deadline;) {
        if (std::chrono::steady_clock::now() >= nextLine) {
            client.send("X-Slow-" + std::to_string(header++) + ": still coming\r\n");
            nextLine += std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = !service.running();
    }
    EXPECT_TRUE(ended) << "the service still waits for the open request";
}

} // namespace
} // namespace service::testing
