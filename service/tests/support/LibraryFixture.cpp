/*
 * Builds a temporary music library on disk. For each FixtureSong, a GStreamer pipeline encodes a
 * tone into the format its extension selects, then TagLib writes its tags and, for the FLAC song,
 * embeds a PNG that another pipeline made. The constructor creates a unique folder, adds the songs
 * in order until one fails (with error() set) and writes a folder cover. The destructor removes
 * the whole tree.
 */
#include "service/tests/support/LibraryFixture.h"

#include "service/sound/GstFileJob.h"

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/tpropertymap.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace service::testing {

namespace {

// Two seconds of a tone (43 buffers of 1024 samples a second at 44.1 kHz).
constexpr int kBuffers = 86;

std::string encoderFor(const std::string& path)
{
    // The extension includes the dot. Any unknown or missing extension falls back to WAV.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".mp3")
        return "lamemp3enc";
    if (extension == ".ogg")
        return "vorbisenc ! oggmux";
    if (extension == ".opus")
        return "audioresample ! opusenc ! oggmux";
    if (extension == ".flac")
        return "flacenc";
    if (extension == ".m4a")
        return "avenc_aac ! mp4mux";
    return "wavenc";
}

TagLib::String utf8(const std::string& text)
{
    return TagLib::String(text, TagLib::String::UTF8);
}

} // namespace

LibraryFixture::LibraryFixture()
{
    gst_init(nullptr, nullptr);
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the XXXXXX in place, so pattern becomes
    // the folder's name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmara-library-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        m_error = "cannot make a temporary folder";
        return;
    }
    m_folder = pattern;
    // On a failed add the constructor stops with m_error set, and the remaining songs and the
    // cover are not made.
    for (const FixtureSong& song : songs())
        if (!add(song))
            return;
    // A folder cover for the album whose files carry no picture.
    const std::string cover = picture(40, m_error);
    // The Copper Fields/Dust folder already exists here because add created it for Dry.m4a.
    std::ofstream(m_folder + "/Copper Fields/Dust/cover.png", std::ios::binary) << cover;
}

LibraryFixture::~LibraryFixture()
{
    std::error_code ignored;
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder, ignored);
}

const std::vector<FixtureSong>& LibraryFixture::songs()
{
    // The first artist's name holds non-ASCII bytes. The second song's one genre string joins two
    // names with "; ". The untagged entry has an empty title, so add writes no tags for it.
    static const std::vector<FixtureSong> kSongs = {
        {"Quinta Mar\xc3\xa9/Ondas/01 Primeira.mp3",
         "Primeira Onda",
         "Quinta Mar\xc3\xa9",
         "Ondas",
         {"Fado", "Folk"},
         1998,
         330,
         false},
        {"Quinta Mar\xc3\xa9/Ondas/02 Segunda.ogg",
         "Segunda Onda",
         "Quinta Mar\xc3\xa9",
         "Ondas",
         {"Fado; Folk"},
         1999,
         350,
         false},
        {"Harbor Lights/Night/01 Tide.flac", "Tide", "Harbor Lights", "Night", {"Jazz"}, 1975, 440, true},
        {"Harbor Lights/Night/02 Swell.opus", "Swell", "Harbor Lights", "Night", {"Jazz"}, 1976, 460, false},
        {"Copper Fields/Dust/01 Dry.m4a", "Dry", "Copper Fields", "Dust", {"Rock"}, 2010, 520, false},
        {"Untagged Artist/Loose Album/03 Wanderer.wav", "", "", "", {}, 0, 600, false},
    };
    return kSongs;
}

std::string LibraryFixture::picture(int size, std::string& error)
{
    // mkstemp reserves a unique name. The descriptor is closed at once because the pipeline's
    // filesink writes to the file by name.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/velmara-picture-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return {};
    close(fd);
    const std::string side = std::to_string(size);
    std::string bytes;
    // The pipeline needs no element configured, so both callbacks do nothing.
    if (GstFileJob::run(
            "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,width=" + side + ",height=" + side +
                " ! videoconvert ! pngenc ! filesink name=sink",
            pattern, error, [](GstElement*) {}, [](GstElement*) {})) {
        std::ifstream in(pattern, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        bytes = content.str();
    }
    // The temporary file is removed either way. An empty result tells the caller that no picture
    // was made.
    std::filesystem::remove(pattern);
    return bytes;
}

bool LibraryFixture::add(const FixtureSong& song)
{
    const std::string path = pathOf(song);
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up as a failed encode.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const double frequency = song.frequency;
    // The frequency is captured by value and set as the freq of the element named source.
    const auto configure = [frequency](GstElement* pipeline) {
        GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline), "source"));
        g_object_set(source.get(), "freq", frequency, nullptr);
    };
    // For Tide this runs "audiotestsrc name=source num-buffers=86 ! audioconvert ! flacenc !
    // filesink name=sink".
    if (!GstFileJob::run("audiotestsrc name=source num-buffers=" + std::to_string(kBuffers) +
                             " ! audioconvert ! " + encoderFor(path) + " ! filesink name=sink",
                         path, m_error, configure, [](GstElement*) {})) {
        // m_error already holds the pipeline's message; the path is put in front of it.
        m_error = "cannot encode " + path + ": " + m_error;
        return false;
    }
    // An empty title marks the untagged song, which stays exactly as encoded.
    if (song.title.empty())
        return true;

    TagLib::FileRef file(path.c_str());
    if (file.isNull()) {
        m_error = "TagLib cannot open " + path;
        return false;
    }
    TagLib::PropertyMap properties;
    properties["TITLE"] = utf8(song.title);
    properties["ARTIST"] = utf8(song.artist);
    properties["ALBUM"] = utf8(song.album);
    TagLib::StringList genres;
    for (const auto& genre : song.genres)
        genres.append(utf8(genre));
    properties["GENRE"] = genres;
    properties["DATE"] = utf8(std::to_string(song.year));
    file.file()->setProperties(properties);
    if (song.embeddedPicture) {
        // dynamic_cast gives null for any file that is not FLAC, and that is reported as an error
        // rather than skipped.
        auto* flac = dynamic_cast<TagLib::FLAC::File*>(file.file());
        const std::string png = picture(64, m_error);
        if (!flac || png.empty()) {
            m_error = "cannot embed a picture in " + path;
            return false;
        }
        auto* cover = new TagLib::FLAC::Picture; // the file takes it
        cover->setType(TagLib::FLAC::Picture::FrontCover);
        cover->setMimeType("image/png");
        cover->setData(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
        flac->addPicture(cover);
    }
    // Nothing is written to disk before this save, so an earlier failure leaves the encoded file
    // untagged.
    if (!file.save()) {
        m_error = "TagLib cannot save " + path;
        return false;
    }
    return true;
}

} // namespace service::testing
