#pragma once

#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "session/VelmaraPhone.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <json/value.h>
#include <memory>
#include <string>

// A session talking to one stand-in service that the whole suite shares. Each test gets its own
// handset (a device id of its own), so that links made by one test do not reach another.
class ServiceSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts an operation and waits for its completion message; returns the posted result code.
    ResultCode run(const std::function<void()>& start, std::uint32_t completionMessage);
    // Waits for the next message of this kind; messages of other kinds that arrive meanwhile are
    // kept for later waits. False after the timeout.
    bool waitFor(std::uint32_t message, platform::Message& received,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Partner login and a new account with this handset linked to it; the session is signed in.
    void signInNewAccount(const std::string& email);
    // A station seeded by an artist of the catalogue, found through near-match searches on single
    // letters; null (with a test failure) when none could be made.
    VelmaraStation* createArtistStation();
    // A fresh address for a new account.
    static std::string uniqueEmail(const std::string& stem);
    std::unique_ptr<VelmaraPhone> makePhone(const std::string& deviceId);

    static Json::Value adminPost(const std::string& path, const Json::Value& body);
    static Json::Value adminGet(const std::string& path);
    // The request texts the service received for a method, as it deciphered them.
    static std::vector<std::string> requestsFor(const std::string& method);
    static void resetRequests();

    static velmara::testing::ServiceProcess& service() { return *s_pService; }
    // Starts the suite's service with these arguments besides the data folder and ports.
    static void startService(const std::vector<std::string>& arguments);

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<platform::Registry> m_pRegistry;
    std::unique_ptr<VelmaraPhone> m_pPhone;

private:
    std::deque<platform::Message> m_backlog;
    static std::unique_ptr<velmara::testing::ServiceProcess> s_pService;
};
