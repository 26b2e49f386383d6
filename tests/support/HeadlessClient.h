#pragma once

#include "app/window/WindowClient.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/support/TempFolder.h"
#include "ui/Screen.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

// A screen that records what reaches it.
class RecordingScreen : public Screen
{
public:
    using Screen::Screen;

    bool handleKey(std::uintptr_t key) override
    {
        keys.push_back(key);
        return true;
    }
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        messages.push_back({message, wParam, lParam});
        return 0;
    }
    void paint(const platform::Rect& rect) override
    {
        painted.push_back(rect);
        drawBackground(rect);
        finishPaint(rect);
    }
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }

    std::vector<std::uintptr_t> keys;
    std::vector<platform::Message> messages;
    std::vector<platform::Rect> painted;
    int activations = 0;
    int deactivations = 0;
};

// The window client over a headless window, with recording screens in every slot but those the
// test asks to keep real; its state lives in a folder of its own.
class HeadlessClient : public WindowClient
{
public:
    static Settings settingsFor(const TempFolder& folder, int width, int height)
    {
        setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1);
        setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        Settings settings = Settings::load({});
        // A service that is not there, as these tests had before the own service became the default.
        settings.host = "localhost";
        settings.audioSink = "fakesink";
        settings.windowWidth = width;
        settings.windowHeight = height;
        return settings;
    }

    HeadlessClient(Settings& settings, platform::MessageQueue& queue, std::vector<int> realScreens = {})
        : WindowClient(settings, queue, platform::Window::createHeadless(queue, optionsFor(settings))),
          m_realScreens(std::move(realScreens))
    {
    }

    static platform::Window::Options optionsFor(const Settings& settings)
    {
        platform::Window::Options options;
        options.width = settings.windowWidth;
        options.height = settings.windowHeight;
        return options;
    }

    RecordingScreen* recorder(int index) const { return dynamic_cast<RecordingScreen*>(screenAt(index)); }

protected:
    std::unique_ptr<Screen> makeScreen(int index) override
    {
        for (int real : m_realScreens) {
            if (real == index)
                return WindowClient::makeScreen(index);
        }
        return std::make_unique<RecordingScreen>(*this);
    }

private:
    std::vector<int> m_realScreens;
};
