#pragma once

#include "tests/ui/LoginUi.h"

// The search and explicit-content suites: each test signs in a listener of its own, made for it
// and linked to this handset, so that what one test changes (its stations, its
// filter and PIN) never meets another test.
namespace window_ui {

class ListenerUi : public LoginUi
{
protected:
    static constexpr const char* kPassword = "listen-1234";

    // Makes the listener, links the handset to them and starts the client, which signs in by the
    // handset; returns the window id once the station list shows, with its create row selected
    // (a new listener has only the Medleycast station).
    std::string startAsNewListener(const std::string& extra = "")
    {
        m_strUsername = uniqueUser("listener") + "@example.com";
        const auto phone = handset();
        phone->m_strUsername = m_strUsername;
        phone->m_strPassword = kPassword;
        phone->m_iBirthYear = 1990;
        phone->m_strZipCode = "94110";
        if (phone->authenticateVendor() != VELMARA_SUCCESS ||
            phone->createListenerAndAssociate() != VELMARA_SUCCESS) {
            ADD_FAILURE() << "the listener could not be made";
            return {};
        }
        const std::string window = startSignedIn(extra);
        m_strLog = m_strSignInLog;
        m_logOffset = 0;
        m_pid = m_clients.empty() ? -1 : m_clients.back();
        if (window.empty() || !waitForState("StationScreen", 0))
            return {};
        key(window, "Up");
        return window;
    }

    // The listener signed in as a second client of the service, to read what the first one did.
    std::unique_ptr<VelmaraPhone> listenerSession()
    {
        auto phone = handset();
        phone->m_strUsername = m_strUsername;
        phone->m_strPassword = kPassword;
        if (phone->authenticateVendor() != VELMARA_SUCCESS || phone->login() != VELMARA_SUCCESS) {
            ADD_FAILURE() << "the listener could not sign in beside the client";
            return nullptr;
        }
        return phone;
    }

    // Waits for a screen's "<screen>: state <n>" line in the client's log, after the last line found.
    bool waitForState(const std::string& screen, int state)
    {
        return waitForLog(screen + ": state " + std::to_string(state) + "\n");
    }
    // Whether the client's log has that line after the last line found, without waiting.
    bool logHasLater(const std::string& line) const
    {
        return logText().find(line, m_logOffset) != std::string::npos;
    }

    // The client's log lines that hold part, for failure messages.
    std::string logLinesWith(const std::string& part) const
    {
        std::istringstream lines(logText());
        std::string found;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(part) != std::string::npos)
                found += line + "\n";
        }
        return found;
    }

    Json::Value account() const { return adminGet("/admin/account?username=" + m_strUsername); }

    // Looks at the window: taken once it is drawn at that size, and checked to be a drawn screen.
    Shot look(const std::string& window, const std::string& name, int width, int height)
    {
        Shot shot = shootDrawn(window, name, width, height);
        EXPECT_EQ(shot.width(), width) << name;
        EXPECT_EQ(shot.height(), height) << name;
        return shot;
    }

    std::string m_strUsername;
};

} // namespace window_ui
