#pragma once

#include <string>
#include <vector>

namespace service::testing {

// One song of the fixture library: where it lies below the library folder and what its tags say.
struct FixtureSong
{
    std::string relativePath;
    std::string title; // empty: the file carries no tags at all
    std::string artist;
    std::string album;
    std::vector<std::string> genres;
    int year = 0;
    double frequency = 440;
    bool embeddedPicture = false;
};

// A small music library made on the spot: GStreamer encodes two-second tones in each format the
// service reads and TagLib writes their tags (Latin-1 in the MP3, several genres, an embedded
// picture, a folder cover, one file without tags). Removed again by the destructor.
class LibraryFixture
{
public:
    LibraryFixture();
    ~LibraryFixture();
    LibraryFixture(const LibraryFixture&) = delete;
    LibraryFixture& operator=(const LibraryFixture&) = delete;

    const std::string& folder() const { return m_folder; }
    const std::string& error() const { return m_error; }
    std::string pathOf(const FixtureSong& song) const { return m_folder + "/" + song.relativePath; }

    static const std::vector<FixtureSong>& songs();

    // Encodes and tags one more file; false (with error()) when it could not be made.
    bool add(const FixtureSong& song);

    // A PNG of size x size made by GStreamer.
    static std::string picture(int size, std::string& error);

private:
    std::string m_folder;
    std::string m_error;
};

} // namespace service::testing
