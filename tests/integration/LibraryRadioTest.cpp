/*
 * Plays a station built from the listener's own music through the terminal client, end to end. Two
 * untagged tones are encoded with GStreamer into an artist and album folder, and a service process
 * is started over that folder. The client binary then runs in a shell with its own state, data and
 * config folders and the password in its environment. The test checks the exit status, that the
 * station and both song names are printed, and that the service logged audio being fetched.
 */
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include "base/BuildPaths.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace {

// Encodes a few seconds of a tone with GStreamer; the file carries no tags, so the service names it
// after its folders.
bool encodeTone(const std::string& path, double frequency, std::string& error)
{
    // Calling gst_init more than once is harmless, so each call can make sure GStreamer is ready.
    gst_init(nullptr, nullptr);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    GError* parseError = nullptr;
    // num-buffers bounds the tone so the encoder reaches end of stream; the named source and sink
    // are looked up below to set the frequency and output path.
    GstElement* pipeline = gst_parse_launch("audiotestsrc name=source num-buffers=130 ! audioconvert ! "
                                            "vorbisenc ! oggmux ! filesink name=sink",
                                            &parseError);
    if (!pipeline || parseError) {
        error = parseError ? parseError->message : "no pipeline";
        g_clear_error(&parseError);
        return false;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(source, "freq", frequency, nullptr);
    g_object_set(sink, "location", path.c_str(), nullptr);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits up to 120 seconds for end of stream or an error; a timeout returns a null message and
    // counts as a failure, the same as an error.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok)
        error = "encoding " + path + " failed";
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // The pipeline is moved to the null state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Runs the client binary through a shell with the given environment prefix, under a 120-second
// timeout, with no input and stderr joined to stdout, and returns all it printed. status gets the
// exit code, or -1 if the client did not exit normally; it is left unchanged if the pipe cannot be
// opened.
std::string runClient(const std::string& arguments, const std::string& environment, int& status)
{
    const std::string command =
        environment + " timeout 120 " + buildDir() + "/velmara " + arguments + " </dev/null 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 4096> chunk{};
    // Reads until fread returns 0 at the end of the output.
    while (std::size_t got = fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), got);
    const int result = pclose(pipe);
    status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

TEST(LibraryRadio, TheTerminalRadioPlaysAStationOfTheListenersOwnMusic)
{
    TempFolder folder;
    const std::string library = folder.file("Music");
    std::string error;
    ASSERT_TRUE(encodeTone(library + "/Lantern Keepers/First Light/01 Dawn Chorus.ogg", 440, error)) << error;
    ASSERT_TRUE(encodeTone(library + "/Lantern Keepers/First Light/02 Dusk Chorus.ogg", 550, error)) << error;

    velmara::testing::ServiceProcess service(
        velmara::testing::ServiceProcess::Options{"", "", 2, {"--library", library}});
    ASSERT_TRUE(service.start(&error)) << error;

    const std::string arguments =
        "--terminal --host 127.0.0.1 --http-port " + std::to_string(service.httpPort()) + " --https-port " +
        std::to_string(service.httpsPort()) + " --ca " + service.caFile() + " --audio-sink fakesink --user " +
        service.demoEmail() + " --station 'Lantern Keepers Radio' --quit-after 2";
    const std::string environment =
        "XDG_STATE_HOME=" + folder.file("state") + " XDG_DATA_HOME=" + folder.file("data") +
        " XDG_CONFIG_HOME=" + folder.file("config") + " VELMARA_PASSWORD=" + service.demoPassword();
    int status = -1;
    const std::string output = runClient(arguments, environment, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Station: Lantern Keepers Radio"), std::string::npos) << output;
    // Both songs play, named from their folders and files.
    EXPECT_NE(output.find("Dawn Chorus"), std::string::npos) << output;
    EXPECT_NE(output.find("Dusk Chorus"), std::string::npos) << output;
    // The files themselves went out in high quality, or their transcodes in low.
    const std::string log = service.logText();
    EXPECT_NE(log.find("GET /media/audio/"), std::string::npos) << log;
}

} // namespace
