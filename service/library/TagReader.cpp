/*
 * Reads one music file's tags, length and embedded cover through TagLib. read opens the file with
 * its audio properties and rejects files TagLib cannot parse or that report no length. It then
 * takes text fields from the format-independent property map, parses year and track number from
 * their leading digits, splits genres, and checks the explicit mark and the cover size. Pictures
 * need format-specific access, so pictureOf casts the file to each known type and looks where that
 * format stores artwork. Both read and picture go through pictureOf, and read keeps only whether a
 * usable picture exists.
 */
#include "service/library/TagReader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>

namespace service {

namespace {

std::string utf8(const TagLib::String& text)
{
    // Passing true asks for UTF-8, whatever encoding the tag was stored in.
    return text.to8Bit(true);
}

std::string trimmed(const std::string& text)
{
    // Only ASCII whitespace is trimmed, and a value made only of whitespace becomes empty.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string firstValue(const TagLib::PropertyMap& properties, const char* key)
{
    const auto found = properties.find(key);
    // Only the first of several values is used; a missing key, or a key with an empty list, gives
    // an empty string.
    return found == properties.end() || found->second.isEmpty() ? std::string()
                                                                : trimmed(utf8(found->second.front()));
}

int leadingNumber(const std::string& text)
{
    int value = 0;
    std::size_t i = 0;
    // Reads digits up to the first other character: "2004-05-01" gives 2004, "3/12" gives 3, and
    // text that does not start with a digit gives 0. Digits stop being read once the value reaches
    // 100000, which caps it at 999999 and keeps it inside int.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000)
        value = value * 10 + (text[i++] - '0');
    return value;
}

std::string bytes(const TagLib::ByteVector& data)
{
    return std::string(data.data(), data.size());
}

std::string id3Picture(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return {};
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (auto* frame : frames) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        // The first picture is taken and then replaced by any front cover, so the last front cover
        // wins, or the first picture if none is a front cover.
        if (picture && (!chosen || picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover))
            chosen = picture;
    }
    return chosen ? bytes(chosen->picture()) : std::string();
}

std::string flacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (const auto* picture : pictures)
        if (!chosen || picture->type() == TagLib::FLAC::Picture::FrontCover)
            chosen = picture;
    return chosen ? bytes(chosen->data()) : std::string();
}

std::string mp4Picture(TagLib::MP4::Tag* tag)
{
    if (!tag || !tag->contains("covr"))
        return {};
    const auto covers = tag->item("covr").toCoverArtList();
    // The first MP4 cover is used, whatever its kind.
    return covers.isEmpty() ? std::string() : bytes(covers.front().data());
}

// Each format keeps its picture in a place of its own.
std::string pictureOf(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return id3Picture(mpeg->ID3v2Tag());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        std::string picture = flacPicture(flac->pictureList());
        // A FLAC picture may sit in the native metadata block or inside the Vorbis comment; the
        // comment is tried only when the native list gives nothing.
        return picture.empty() && flac->xiphComment() ? flacPicture(flac->xiphComment()->pictureList())
                                                      : picture;
    }
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return vorbis->tag() ? flacPicture(vorbis->tag()->pictureList()) : std::string();
    if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return opus->tag() ? flacPicture(opus->tag()->pictureList()) : std::string();
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        return mp4Picture(mp4->tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? id3Picture(wav->ID3v2Tag()) : std::string();
    return {};
}

// Only MP4 has a standard explicit-lyrics mark (1, or 4 in older files).
bool explicitMark(TagLib::File* file)
{
    auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file);
    if (!mp4 || !mp4->tag() || !mp4->tag()->contains("rtng"))
        return false;
    const int rating = mp4->tag()->item("rtng").toByte();
    return rating == 1 || rating == 4;
}

} // namespace

std::vector<std::string> TagReader::splitGenres(const std::vector<std::string>& values)
{
    std::vector<std::string> genres;
    for (const std::string& value : values) {
        std::size_t start = 0;
        // The <= lets an empty value, or one ending in a separator, reach a final empty piece,
        // which trimming and the empty check then drop.
        while (start <= value.size()) {
            const std::size_t end = value.find_first_of(";/", start);
            const std::string genre =
                trimmed(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
            // Duplicates are kept once, in the order first seen, and compared case-sensitively;
            // for example {"Jazz; Soul/Jazz", "Funk"} gives Jazz, Soul and Funk.
            if (!genre.empty() && std::find(genres.begin(), genres.end(), genre) == genres.end())
                genres.push_back(genre);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return genres;
}

std::optional<TrackTags> TagReader::read(const std::string& path, std::string& reason)
{
    // true reads audio properties too, at TagLib's average accuracy instead of its slower accurate
    // setting.
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (file.isNull() || !file.file() || !file.file()->isValid()) {
        reason = "not readable as music";
        return std::nullopt;
    }
    const TagLib::AudioProperties* audio = file.audioProperties();
    // A length under one millisecond counts as no audio, so a file TagLib parses but cannot time
    // is rejected.
    if (!audio || audio->lengthInMilliseconds() <= 0) {
        reason = "no audio";
        return std::nullopt;
    }
    TrackTags tags;
    tags.durationMs = audio->lengthInMilliseconds();
    const TagLib::PropertyMap properties = file.file()->properties();
    tags.title = firstValue(properties, "TITLE");
    tags.artist = firstValue(properties, "ARTIST");
    tags.albumArtist = firstValue(properties, "ALBUMARTIST");
    tags.album = firstValue(properties, "ALBUM");
    tags.year = leadingNumber(firstValue(properties, "DATE"));
    tags.trackNumber = leadingNumber(firstValue(properties, "TRACKNUMBER"));
    // Every value of the tag goes to splitGenres, not just the first.
    if (const auto genres = properties.find("GENRE"); genres != properties.end()) {
        std::vector<std::string> values;
        for (const auto& value : genres->second)
            values.push_back(utf8(value));
        tags.genres = splitGenres(values);
    }
    tags.explicitLyrics = explicitMark(file.file());
    // The whole picture is extracted only to measure it, and its bytes are dropped here.
    const std::size_t pictureBytes = pictureOf(file.file()).size();
    tags.pictureTooLarge = pictureBytes > kMaxPictureBytes;
    // A picture over the limit sets pictureTooLarge and leaves hasPicture false; both flags false
    // means there is no picture.
    tags.hasPicture = pictureBytes > 0 && !tags.pictureTooLarge;
    return tags;
}

std::string TagReader::picture(const std::string& path)
{
    // false skips the audio properties, which finding a picture does not need.
    TagLib::FileRef file(path.c_str(), false);
    if (file.isNull() || !file.file())
        return {};
    std::string picture = pictureOf(file.file());
    // Same limit as in read, so for an unchanged file this returns bytes only when read reported
    // hasPicture.
    return picture.size() > kMaxPictureBytes ? std::string() : picture;
}

} // namespace service
