#pragma once

#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "protocol/HTTPHandler.h"
#include "session/VelmaraPhone.h"
#include "tests/support/WindowUi.h"

#include <json/reader.h>
#include <json/writer.h>

// The login and about screens' suites: the client against the suite's stand-in service, with the
// handset as the service knows it (the client's device id comes from this machine's id, so a
// session made here is the same handset) and the login screen's pages followed in its debug log.
namespace window_ui {

class LoginUi : public WindowUi
{
protected:
    void SetUp() override
    {
        WindowUi::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("XDG_CONFIG_HOME", m_folder.file("config").c_str(), 1);
        m_settings = Settings::load({});
        m_settings.host = "127.0.0.1";
        m_settings.httpPort = s_pService->httpPort();
        m_settings.httpsPort = s_pService->httpsPort();
        m_settings.caFile = s_pService->caFile();
        adminPost("/admin/clear-faults", "{}");
        adminPost("/admin/maintenance", R"({"on": false})");
        adminPost("/admin/upgrade", R"({"required": false})");
        // Every test starts with a handset that no account is linked to.
        ASSERT_TRUE(unlinkHandset());
    }

    Json::Value admin(const std::string& path, const std::string* body) const
    {
        HTTPHandler http(m_settings);
        const std::string url = s_pService->httpBase() + path;
        const bool sent = http.init() == HTTP_OK && (body ? http.postURL(url, body->data(), body->size())
                                                          : http.getURL(url)) == HTTP_OK;
        EXPECT_TRUE(sent) << path;
        Json::Value value;
        const std::string text(http.receiveBuffer(), sent ? http.receivedBytes() : 0);
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
        return value;
    }
    Json::Value adminGet(const std::string& path) const { return admin(path, nullptr); }
    Json::Value adminPost(const std::string& path, const std::string& body) const
    {
        return admin(path, &body);
    }

    // The request texts the service took for a method, as it deciphered them.
    std::vector<std::string> requestsFor(const std::string& method) const
    {
        std::vector<std::string> texts;
        for (const Json::Value& text : adminGet("/admin/requests?method=" + method))
            texts.push_back(text.asString());
        return texts;
    }

    std::unique_ptr<VelmaraPhone> handset()
    {
        m_pRegistry = std::make_unique<platform::Registry>(m_folder.file("state/velmara/registry"));
        return std::make_unique<VelmaraPhone>(m_settings, m_queue, *m_pRegistry);
    }
    ResultCode deviceLogin(VelmaraPhone& phone) const
    {
        const ResultCode partner = phone.authenticateVendor();
        return partner == VELMARA_SUCCESS ? phone.loginDevice() : partner;
    }
    bool handsetLinked()
    {
        const auto phone = handset();
        return deviceLogin(*phone) == VELMARA_SUCCESS;
    }
    bool unlinkHandset()
    {
        const auto phone = handset();
        const ResultCode code = deviceLogin(*phone);
        return code == ERROR_DEVICE_NOT_FOUND ||
               (code == VELMARA_SUCCESS && phone->disassociateDevice() == VELMARA_SUCCESS);
    }

    // Starts the client with a debug log of its own (the warning switched off unless told) and
    // returns its window id.
    std::string startAtLogin(const std::string& extra = "", bool withWarning = false)
    {
        if (!withWarning)
            skipWarning();
        m_strLog = m_folder.file("client-" + std::to_string(++m_iStarts) + ".log");
        m_logOffset = 0;
        m_pid = start(extra + " --log " + m_strLog);
        return waitForWindow();
    }

    // Waits until the login screen shows that page and has drawn it.
    bool waitForPage(const std::string& page)
    {
        return waitForLog("LoginScreen: page " + page + "\n") && waitForDrawn();
    }

    void typeSignIn(const std::string& window, const std::string& email, const std::string& password)
    {
        const std::size_t at = email.find('@');
        type(window, email.substr(0, at));
        key(window, "Tab");
        type(window, email.substr(at + 1));
        key(window, "Tab");
        type(window, password);
    }

    // Ends the client as a closed window would, and waits for it.
    int stopClient()
    {
        ::kill(m_pid, SIGTERM);
        return waitForExit(m_pid);
    }

    static std::string uniqueUser(const std::string& stem)
    {
        static int counter = 0;
        return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    }

    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<platform::Registry> m_pRegistry;
    int m_iStarts = 0;
    pid_t m_pid = -1;
};

} // namespace window_ui
