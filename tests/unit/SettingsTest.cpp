/*
 * Tests for Settings::load, which starts from built-in values and lets a config file, then
 * VELMARA_ environment variables, then command-line options override them one key at a time. Bad
 * input is refused with a SettingsError that names the file line, the option or the variable
 * involved. The fixture points XDG_CONFIG_HOME at a temporary folder, so the default config file
 * is velmara/velmara.conf inside it. It also clears the variables the tests set, both before and
 * after each test.
 */
#include "base/Settings.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Points the config file at a temporary folder and clears the variables the tests set.
class SettingsTest : public ::testing::Test
{
protected:
    // Clearing the variables first keeps values from the runner's own environment out of the
    // results. The folder is created so writeConfig has somewhere to put the file.
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
        unsetenv("VELMARA_HTTP_PORT");
        unsetenv("VELMARA_HOST");
        std::filesystem::create_directories(m_folder.path() / "velmara");
    }
    void TearDown() override
    {
        // The variable points into a folder that goes away with the fixture, so it is removed
        // before the next test.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("VELMARA_HTTP_PORT");
        unsetenv("VELMARA_HOST");
    }
    // Writes the default config file, replacing whatever was in it before.
    void writeConfig(const std::string& text) { m_folder.write("velmara/velmara.conf", text); }

    TempFolder m_folder;
};

TEST_F(SettingsTest, PartnerValuesComeFromTheResourceFile)
{
    // With no file, no variables and no options set, only built-in values apply. For the keys,
    // only their lengths are checked.
    const Settings settings = Settings::load({});
    EXPECT_EQ(settings.partnerUsername, "winmo");
    EXPECT_EQ(settings.requestKey.size(), 15u);
    EXPECT_EQ(settings.clockKey.size(), 16u);
    EXPECT_EQ(settings.partnerPassword.size(), 32u);
    EXPECT_EQ(settings.httpPort, 80);
    EXPECT_EQ(settings.httpsPort, 443);
}

TEST_F(SettingsTest, EachLayerOverridesTheOneBefore)
{
    // The comment line and the blank line are skipped, and spaces around the equals sign are
    // optional.
    writeConfig("# comment\n\nhost = file.example\nhttp_port = 8001\nhttps_port=8443\n");
    Settings settings = Settings::load({});
    EXPECT_EQ(settings.host, "file.example");
    EXPECT_EQ(settings.httpPort, 8001);

    // The variable overrides the file's http_port. The HTTPS port has no variable set, so the
    // file's value stays.
    setenv("VELMARA_HTTP_PORT", "8002", 1);
    settings = Settings::load({});
    EXPECT_EQ(settings.httpPort, 8002);
    EXPECT_EQ(settings.httpsPort, 8443);

    // Options can be written as a separate value or after an equals sign. --terminal takes no
    // value at all.
    settings = Settings::load({"--http-port", "8003", "--host=option.example", "--terminal"});
    EXPECT_EQ(settings.httpPort, 8003);
    EXPECT_EQ(settings.host, "option.example");
    EXPECT_TRUE(settings.terminal);
    EXPECT_EQ(settings.httpsPort, 8443);
}

TEST_F(SettingsTest, EvenLoudnessIsOnUnlessTurnedOff)
{
    EXPECT_TRUE(Settings::load({}).evenLoudness);
    writeConfig("even_loudness = off\n");
    EXPECT_FALSE(Settings::load({}).evenLoudness);
    // The option overrides the file's off, and a word such as "loud" is refused.
    EXPECT_TRUE(Settings::load({"--even-loudness", "on"}).evenLoudness);
    EXPECT_THROW(Settings::load({"--even-loudness", "loud"}), SettingsError);
}

TEST_F(SettingsTest, AnExplicitConfigFileReplacesTheDefaultOne)
{
    writeConfig("host = default.example\n");
    const std::string other = m_folder.write("other.conf", "host = other.example\n");
    EXPECT_EQ(Settings::load({"--config", other}).host, "other.example");
    // A named file that is missing is an error; the default file is not used in its place.
    EXPECT_THROW(Settings::load({"--config", m_folder.file("missing.conf")}), SettingsError);
}

TEST_F(SettingsTest, BadInputIsRefusedWithWhereItWas)
{
    struct Case
    {
        const char* config;
        std::vector<std::string> args;
        const char* mention;
    };
    // Each case writes its own config, an empty one when the arguments are under test, so the
    // error comes from the part being tested. File lines count from 1, so the line without an
    // equals sign is reported at :2:.
    const Case cases[] = {
        {"host = a\nthis line has no equals sign\n", {}, "velmara.conf:2:"},
        {"no_such_key = 1\n", {}, "velmara.conf:1: unknown setting 'no_such_key'"},
        {"http_port = eighty\n", {}, "velmara.conf:1:"},
        {"http_port = 70000\n", {}, "from 1 to 65535"},
        {"audio_quality = best\n", {}, "auto, high or low"},
        {"", {"--no-such-option"}, "unknown option '--no-such-option'"},
        {"", {"--http-port"}, "needs a value"},
        {"", {"--quit-after", "-1"}, "quit_after"},
        {"", {"stray"}, "unexpected argument 'stray'"},
    };
    for (const Case& c : cases) {
        writeConfig(c.config);
        try {
            Settings::load(c.args);
            ADD_FAILURE() << "accepted: " << c.config << " " << (c.args.empty() ? "" : c.args[0]);
        } catch (const SettingsError& error) {
            EXPECT_NE(std::string(error.what()).find(c.mention), std::string::npos) << error.what();
        }
    }
}

TEST_F(SettingsTest, BadEnvironmentValueNamesTheVariable)
{
    // Port 0 is outside 1 to 65535, and the message has to name the variable it came from.
    setenv("VELMARA_HTTP_PORT", "0", 1);
    try {
        Settings::load({});
        ADD_FAILURE() << "accepted port 0";
    } catch (const SettingsError& error) {
        EXPECT_NE(std::string(error.what()).find("VELMARA_HTTP_PORT"), std::string::npos);
    }
}

TEST_F(SettingsTest, HelpListsEveryOption)
{
    const std::string help = Settings::helpText();
    // Each option has to appear somewhere in the help text.
    for (const char* option : {"--host", "--http-port", "--https-port", "--ca", "--audio-sink", "--log",
                               "--quit-after", "--user", "--station", "--terminal", "--version", "--config"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // commandLine reads the flags without loading any settings, and both flags can be given
    // together.
    const CommandLine line = Settings::commandLine({"--help", "--version"});
    EXPECT_TRUE(line.showHelp);
    EXPECT_TRUE(line.showVersion);
}

} // namespace
