#include "service/tests/support/ServiceClient.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace service::testing {
namespace {

using velmara::testing::ServiceProcess;

// A request the service is still answering holds a worker for as long as the answer takes: SIGTERM
// still ends the service without waiting for it.
TEST(StopTest, SigtermEndsTheServiceWhileARequestIsBeingAnswered)
{
    ServiceProcess service;
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    ServiceClient client(service);
    Json::Value fault(Json::objectValue);
    fault["method"] = "auth.partnerLogin";
    fault["delayMs"] = 120000;
    client.admin("/admin/fault", fault);

    std::thread caller([&client] { client.partnerLogin(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client.adminGet("/admin/requests?method=auth.partnerLogin").size() == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(client.adminGet("/admin/requests?method=auth.partnerLogin").size(), 1u);

    ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
    // Well short of the answer's delay: an end within it did not wait for the answer.
    bool ended = false;
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = !service.running();
    }
    EXPECT_TRUE(ended) << "the service still waits for the answer in progress";
    caller.join();
}

} // namespace
} // namespace service::testing
