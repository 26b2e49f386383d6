/*
 * Exercises sound analysis of a music library from end to end. Generated WAV files are scanned by
 * a LibraryService, and each test waits for the analysis log line before checking stations, track
 * explanations and gains through the service's calls. One test then reopens the database the
 * service wrote, and drives LibraryIndex and PlaylistMaker on it directly. Another checks
 * LibraryIndex alone on a fresh database. The last one uses the ServiceTest fixture and expects
 * playlist items with no gain.
 */
#include "service/catalogue/PlaylistMaker.h"
#include "service/library/LibraryIndex.h"
#include "service/store/Database.h"
#include "service/tests/support/LibraryService.h"
#include "service/tests/support/ServiceFixture.h"
#include "service/tests/support/SoundFixture.h"
#include "tests/support/TempFolder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace service::testing {
namespace {

// Each test that starts a LibraryService waits until its log holds this text before it queries
// songs, stations or gains.
const char* const kAnalysed = "library analysed in";

// A station of the user made from the song titled title.
std::string songStation(const LibraryService& service, const UserSession& user, const std::string& title)
{
    // Search can return several songs, and only one whose songName equals title exactly is used.
    // An empty string comes back when none matches, and callers assert against that.
    const Json::Value hits = service.search(user, title);
    for (const Json::Value& song : hits["songs"])
        if (song["songName"] == title) {
            Json::Value create(Json::objectValue);
            // The station is seeded from the matching hit's musicToken, and its stationToken is
            // returned.
            create["musicToken"] = song["musicToken"];
            return service.client->userCall(user, "station.createStation", create)
                .result()["stationToken"]
                .asString();
        }
    return {};
}

// Asks the service why item was played on station and returns the focusTraitName of each
// explanation, in reply order. The result is empty when the reply has none.
std::vector<std::string> explanation(const LibraryService& service, const UserSession& user,
                                     const std::string& station, const Json::Value& item)
{
    Json::Value request(Json::objectValue);
    request["stationToken"] = station;
    request["trackToken"] = item["trackToken"];
    std::vector<std::string> traits;
    const Reply reply = service.client->userCall(user, "track.explainTrack", request);
    for (const Json::Value& entry : reply.result()["explanations"])
        traits.push_back(entry["focusTraitName"].asString());
    return traits;
}

// Ten songs without tags, each in a folder of its own so no artist or album ties them: five click
// at 120 BPM, five at 80.
class UntaggedBeats
{
public:
    // Builds the songs in the order Quick 0, Slow 0, Quick 1 and so on. A failed write stops the
    // loop with error filled and leaves tempoOf holding only the songs already made, so callers
    // must check error first.
    UntaggedBeats()
    {
        for (int i = 0; i < 5; ++i) {
            for (const int bpm : {120, 80}) {
                const std::string title = (bpm == 120 ? "Quick " : "Slow ") + std::to_string(i);
                const std::string path =
                    folder.file("Band " + title + "/Album " + title + "/01 " + title + ".wav");
                if (!SoundFixture::clicks(path, bpm, 16, error))
                    return;
                tempoOf[title] = bpm;
            }
        }
    }

    TempFolder folder;
    // Maps each title to the BPM its clicks were made at. A lookup with operator[] on an unknown
    // title inserts that title and returns 0.
    std::map<std::string, int> tempoOf;
    std::string error;
};

TEST(SoundLibraryTest, UntaggedSongsGiveStationsThatKeepTheSeedsTempoAndSaySo)
{
    UntaggedBeats library;
    ASSERT_TRUE(library.error.empty()) << library.error;
    TempFolder data;
    {
        // Runs with two analysis threads and no library watching. The database goes to data, so it
        // outlives the service, and the enclosing braces end the service before the test opens
        // that file itself.
        LibraryService service(library.folder.path().string(), data.path().string(),
                               {"--analysis-threads", "2", "--library-watch", "off"});
        ASSERT_TRUE(service.start()) << service.error;
        ASSERT_TRUE(service.eventuallyLogs(kAnalysed)) << service.process.logText();
        // All ten files must be heard with a tempo, and none may fail to decode.
        EXPECT_NE(service.process.logText().find("10 songs heard, 0 without a tempo, 0 could not be decoded"),
                  std::string::npos)
            << service.process.logText();

        const UserSession user = *service.client->createUser(ServiceClient::uniqueEmail("beats"));
        const std::string station = songStation(service, user, "Quick 0");
        ASSERT_FALSE(station.empty());
        const Json::Value items = service.playlist(user, station);
        ASSERT_FALSE(items.empty());
        const std::vector<std::string> traits = explanation(service, user, station, items[0]);
        // The first playlist item need not be the seed, so the expected tempo is that of whichever
        // song came first.
        const int bpm = library.tempoOf[items[0]["songName"].asString()];
        EXPECT_TRUE(std::any_of(traits.begin(), traits.end(), [bpm](const std::string& trait) {
            // "a tempo around " is 15 characters, so substr(15) starts at the number, and stoi
            // stops at the space after it. For a 120-BPM song the tolerance is 3.6, so 117 to 123
            // pass, and the trait must end in " BPM".
            return trait.find("a tempo around ") == 0 &&
                   std::abs(std::stoi(trait.substr(15)) - bpm) <= bpm * 0.03 &&
                   trait.substr(trait.size() - 4) == " BPM";
        })) << ::testing::PrintToString(traits);
    }

    // What was heard is kept: a second start reads it back and listens to nothing again.
    std::string error;
    // This part works on the database file alone, through LibraryIndex, without the service.
    auto db = Database::open(data.file("velmara.db"), error);
    ASSERT_TRUE(db) << error;
    LibraryIndex index(*db);
    // Nothing is left to analyse, and every song must come back with a tempo, so what was heard
    // was stored.
    EXPECT_TRUE(index.unanalysed().empty());
    const Catalogue catalogue = index.catalogue(false);
    const Song* seed = nullptr;
    for (const Song& song : catalogue.songs()) {
        ASSERT_TRUE(song.sound && song.sound->tempoBpm) << song.name;
        if (song.name == "Quick 0")
            seed = &song;
    }
    ASSERT_TRUE(seed);

    // A song station from a 120-BPM seed, drawn many times with a fixed seed of chance.
    const PlaylistMaker maker(catalogue);
    Station station;
    station.rowId = 1;
    station.seedKind = SeedKind::Song;
    station.seedId = seed->id;
    // The fixed seed makes the 200 draws repeat exactly from run to run.
    std::mt19937 random(19);
    std::map<int, int> picksByTempo;
    // Each of the 200 rounds asks for 4 songs, and each pick is counted under its song's tempo. A
    // name missing from tempoOf counts under 0.
    for (int i = 0; i < 200; ++i)
        for (const int id : maker.choose(station, {station}, {}, false, 4, random))
            ++picksByTempo[library.tempoOf[catalogue.song(id)->name]];
    // Songs at the seed's 120 BPM must be picked more than three times as often as those at 80.
    // For example, 500 against 160 passes, but 480 against 160 does not.
    EXPECT_GT(picksByTempo[120], 3 * picksByTempo[80]) << picksByTempo[120] << " to " << picksByTempo[80];
}

TEST(SoundLibraryTest, TwoSongsTenLuApartReachTheListenerEvenedOut)
{
    TempFolder library;
    std::string error;
    // The soft tone's amplitude is the loud one's divided by √10. That is 20·log10(√10) = 10 dB
    // lower, so the two differ by about 10 LU.
    const std::map<std::string, double> amplitudes = {{"Loud Tone", 0.5},
                                                      {"Soft Tone", 0.5 / std::sqrt(10.0)}};
    for (const auto& [title, amplitude] : amplitudes)
        ASSERT_TRUE(
            SoundFixture::tone(library.file(title + "/Tones/01 " + title + ".wav"), amplitude, 10, error))
            << error;
    LibraryService service(library.path().string(), "", {"--library-watch", "off"});
    ASSERT_TRUE(service.start()) << service.error;
    ASSERT_TRUE(service.eventuallyLogs(kAnalysed)) << service.process.logText();

    const UserSession user = *service.client->createUser(ServiceClient::uniqueEmail("even"));
    const std::string station = songStation(service, user, "Loud Tone");
    std::map<std::string, double> heard; // the loudness of each song after its gain
    for (const Json::Value& item : service.playlist(user, station)) {
        ASSERT_TRUE(item["trackGain"].isDouble()) << item;
        const std::string title = item["songName"].asString();
        // The service only reports trackGain, so the loudness a listener would hear is computed
        // here. The fixture's samples for that title are measured in integrated mode, mono at the
        // fixture's rate, and the item's gain is added.
        const std::vector<float> samples = SoundFixture::toneSamples(amplitudes.at(title), 10);
        ebur128_state* meter = ebur128_init(1, SoundFixture::kSampleRate, EBUR128_MODE_I);
        ebur128_add_frames_float(meter, samples.data(), samples.size());
        double loudness = 0;
        ebur128_loudness_global(meter, &loudness);
        ebur128_destroy(&meter);
        heard[title] = loudness + item["trackGain"].asDouble();
    }
    // Both tones must appear in the playlist, since a repeated title would overwrite its entry and
    // leave fewer than two.
    ASSERT_EQ(heard.size(), 2U);
    // After their gains the two may differ by at most 1 LU, so the 10 LU gap must be evened out.
    // Both must also land near -18.
    EXPECT_NEAR(heard["Loud Tone"], heard["Soft Tone"], 1.0);
    EXPECT_NEAR(heard["Loud Tone"], -18, 1.0);
}

// An analysis is a fact about one version of a file: a new size or time asks for another.
TEST(SoundIndexTest, AChangedFileIsHeardAgainAndLosesWhatWasHeardBefore)
{
    TempFolder data;
    std::string error;
    auto db = Database::open(data.file("velmara.db"), error);
    ASSERT_TRUE(db) << error;
    LibraryIndex index(*db);
    // A fresh database gives an index that is ready before anything is stored.
    ASSERT_TRUE(index.ready());
    TrackTags tags;
    tags.title = "Pulse";
    tags.artist = "Band";
    tags.album = "Album";
    // This file is stored with tags but has never been heard, so it is the one task that
    // unanalysed() hands out.
    const FoundFile file{"/music/Band/Album/01 Pulse.ogg", "/music", 1000, 5};
    ASSERT_TRUE(index.store({{file, tags}}).ok);

    const std::vector<SoundTask> first = index.unanalysed();
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].path, file.path);
    SongSound sound;
    sound.tempoBpm = 124;
    sound.loudnessLufs = -30;
    sound.loudnessRangeLu = 12;
    sound.brightness = 0.1; // neither bright nor warm
    // Storing a sound for the task removes it from unanalysed() and attaches the sound to the song
    // in the catalogue.
    ASSERT_TRUE(index.storeSound(first[0], sound));
    EXPECT_TRUE(index.unanalysed().empty());
    const Catalogue heard = index.catalogue(false);
    ASSERT_TRUE(heard.songs().at(0).sound);
    // These values name exactly two traits: the tempo at 124 BPM, and one for the low -30 loudness
    // with its wide 12 LU range. The brightness adds none.
    EXPECT_EQ(heard.songs().at(0).sound->traits(),
              (std::vector<std::string>{"a tempo around 124 BPM", "a quiet, dynamic sound"}));

    FoundFile changed = file;
    // Only mtimeNs changes, from 5 to 6. That alone makes the file due again and drops its stored
    // sound.
    changed.mtimeNs = 6;
    ASSERT_TRUE(index.store({{changed, tags}}).ok);
    EXPECT_EQ(index.unanalysed().size(), 1U);
    EXPECT_FALSE(index.catalogue(false).songs().at(0).sound);

    // A file that cannot be decoded is not tried again until it changes, and has no sound.
    ASSERT_TRUE(index.storeSound(index.unanalysed().at(0), std::nullopt));
    EXPECT_TRUE(index.unanalysed().empty());
    EXPECT_FALSE(index.catalogue(false).songs().at(0).sound);
}

class InventedCatalogueGainTest : public ServiceTest
{
};

// Each item of a playlist from a searched station must lack the trackGain member altogether, not
// merely hold a zero.
TEST_F(InventedCatalogueGainTest, ItemsOfSongsNotHeardCarryNoGain)
{
    const UserSession user = newUser("nogain");
    const std::string station = stationFromSearch(*client, user, "Ossian Fell");
    Json::Value request(Json::objectValue);
    request["stationToken"] = station;
    request["deviceCode"] = "DUVAVAV_OVIRU9Z";
    const Json::Value items = client->userCall(user, "station.getPlaylist", request).result()["items"];
    ASSERT_FALSE(items.empty());
    for (const Json::Value& item : items)
        EXPECT_FALSE(item.isMember("trackGain")) << item;
}

} // namespace
} // namespace service::testing
