/*
 * Serves the station RPCs: listing, playlists, creating, renaming and deleting stations, and music
 * search. registerIn binds each method name to a member through a lambda that captures this, so
 * the object must outlive the table it registers in. Each handler reaches the shared stores
 * through the ServiceContext and takes one catalogue snapshot for its whole answer. getPlaylist
 * and prepareNext share two pieces of state: m_recent records the songs each station has handed
 * out, and m_next holds a playlist chosen ahead of time, which getPlaylist tries before choosing
 * anew.
 */
#include "service/rpc/StationMethods.h"

#include "service/media/MediaUrls.h"
#include "service/rpc/CatalogueTokens.h"
#include "service/rpc/ServiceCodes.h"
#include "service/rpc/StationNames.h"

#include <random>

namespace service {

namespace {

// Longer names are refused rather than cut, so the listener sees the name that was stored.
constexpr std::size_t kMaxStationNameBytes = 200;

// One generator per thread, seeded once from std::random_device, so request threads draw songs and
// ads without sharing or locking a generator.
std::mt19937& threadRandom()
{
    thread_local std::mt19937 random{std::random_device{}()};
    return random;
}

// The seeds a playlist of the station is drawn from: its own, or for the Medleycast every station's.
std::vector<std::pair<SeedKind, int>> seedsOf(const Station& station, const std::vector<Station>& all)
{
    // The station's own seed comes first. For a plain station all is empty, so that seed is the
    // only one; for the Medleycast every station of the account follows it.
    std::vector<std::pair<SeedKind, int>> seeds{{station.seedKind, station.seedId}};
    for (const Station& other : all)
        seeds.emplace_back(other.seedKind, other.seedId);
    return seeds;
}

} // namespace

StationMethods::StationMethods(ServiceContext& context) : m_context(context)
{
}

void StationMethods::registerIn(RpcMethodTable& table)
{
    // Each entry gives the name, the scheme it is served over, a flag, the credential it needs,
    // the required members with their types, and the handler.
    table.add({"user.getStationList", Scheme::Http, true, Credential::User, {}, [this](auto& c) {
                   return getStationList(c);
               }});
    // This is the only method here served over https; the audio and art URLs in its items are
    // built from call.mediaBase.
    table.add({"station.getPlaylist",
               Scheme::Https,
               true,
               Credential::User,
               {{"stationToken", MemberType::String}, {"deviceCode", MemberType::String}},
               [this](auto& c) { return getPlaylist(c); }});
    // No members are listed because the body may take either of two forms, and createStation
    // checks which one it got.
    table.add({"station.createStation", Scheme::Http, true, Credential::User, {}, [this](auto& c) {
                   return createStation(c);
               }});
    table.add({"station.renameStation",
               Scheme::Http,
               true,
               Credential::User,
               {{"stationToken", MemberType::String}, {"stationName", MemberType::String}},
               [this](auto& c) { return renameStation(c); }});
    table.add({"station.deleteStation",
               Scheme::Http,
               true,
               Credential::User,
               {{"stationToken", MemberType::String}},
               [this](auto& c) { return deleteStation(c); }});
    table.add({"music.search",
               Scheme::Http,
               true,
               Credential::User,
               {{"searchText", MemberType::String}, {"includeNearMatches", MemberType::Bool}},
               [this](auto& c) { return search(c); }});
}

Json::Value StationMethods::stationRecord(const Station& station)
{
    // The Medleycast and shared stations keep their name and seeds. Only the Medleycast cannot be
    // deleted, so a shared station reports allowDelete true but allowRename and allowAddMusic
    // false.
    const bool fixed = station.isMedleycast() || station.shared;
    Json::Value record(Json::objectValue);
    record["stationId"] = station.stationId;
    record["stationName"] = station.name;
    record["stationToken"] = station.stationToken;
    record["allowDelete"] = !station.isMedleycast();
    record["allowRename"] = !fixed;
    record["allowAddMusic"] = !fixed;
    record["isShared"] = station.shared;
    record["isMedleycast"] = station.isMedleycast();
    return record;
}

RpcReply StationMethods::getStationList(const RpcCall& call)
{
    Json::Value stations(Json::arrayValue);
    for (const Station& station : m_context.stations.list(call.account->id))
        stations.append(stationRecord(station));
    Json::Value result(Json::objectValue);
    result["stations"] = stations;
    return RpcReply::success(result);
}

Json::Value StationMethods::trackItem(const Catalogue& catalogue, int songId, int rating,
                                      const std::string& mediaBase)
{
    const Song& song = *catalogue.song(songId);
    // The artist and album may be missing; their names then go out as empty strings.
    const Artist* artist = catalogue.artist(song.artistId);
    const Album* album = catalogue.album(song.albumId);
    const MediaUrls urls(mediaBase);
    Json::Value item(Json::objectValue);
    item["trackToken"] = CatalogueTokens::track(song.id);
    item["songName"] = song.name;
    item["artistName"] = artist ? artist->name : "";
    item["albumName"] = album ? album->name : "";
    item["albumArtUrl"] = urls.albumArt(song.albumId);
    item["audioUrlMap"]["highQuality"]["audioUrl"] = urls.songAudio(song.id, true);
    item["audioUrlMap"]["lowQuality"]["audioUrl"] = urls.songAudio(song.id, false);
    item["allowFeedback"] = true;
    item["songRating"] = rating;
    // Our own member: the gain in dB that evens the song out to the others; clients that do not
    // know it ignore it, and songs not yet heard go without.
    if (const auto gain = song.sound ? song.sound->trackGainDb() : std::nullopt)
        item["trackGain"] = *gain;
    // Shop ids exist for some songs only, so clients meet both forms; never for the listener's own.
    if (!catalogue.isLibrary() && song.id % 2 == 1) {
        // Example: song 7 on album 3 gets rt1007, wp2003 and nt3007. A song with an even id gets
        // no merchantProperties at all.
        item["merchantProperties"]["motricity_ringtoneId"] = "rt" + std::to_string(1000 + song.id);
        item["merchantProperties"]["motricity_wallpaperId"] = "wp" + std::to_string(2000 + song.albumId);
        item["merchantProperties"]["napster_trackId"] = "nt" + std::to_string(3000 + song.id);
    }
    return item;
}

RpcReply StationMethods::getPlaylist(const RpcCall& call)
{
    // One snapshot for the whole answer, so a catalogue replaced mid-request cannot change songs
    // between choosing them and describing them.
    const auto catalogue = m_context.catalogue.current();
    const std::int64_t accountId = call.account->id;
    // The token is looked up together with the caller's account id; a station that is not found
    // answers kCodeUnknownItem.
    const auto station = m_context.stations.findByToken(accountId, call.text("stationToken"));
    if (!station)
        return RpcReply::failure(kCodeUnknownItem);

    // Only the Medleycast needs every station: its seeds come from all of them, and its ratings
    // from the whole account's feedback.
    const std::vector<Station> all =
        station->isMedleycast() ? m_context.stations.list(accountId) : std::vector<Station>{};
    PlaylistInputs inputs{seedsOf(*station, all),
                          station->isMedleycast() ? m_context.stations.feedbackOfAccount(accountId)
                                                  : m_context.stations.feedback(station->rowId),
                          call.account->filterEnabled, m_recent.of(station->rowId)};
    const std::map<int, bool>& ratings = inputs.ratings;
    // An ad goes in when the ad ledger says this playlist carries one under the adEvery option and
    // the catalogue has ads to pick from.
    const bool ad = m_context.adLedger.playlistCarriesAd(accountId, m_context.options.adEvery) &&
                    !catalogue->ads().empty();
    // The ad takes one of the playlist's slots. With playlistSize 4 and an ad, three songs follow
    // the ad item.
    const int songCount = m_context.options.playlistSize - (ad ? 1 : 0);
    // A playlist chosen ahead by prepareNext is tried first, given the current catalogue and
    // inputs. The count is clamped at zero before it becomes an unsigned size. Songs are chosen
    // now only when take gives nothing.
    std::optional<std::vector<int>> songs =
        m_next.take(station->rowId, catalogue, inputs, static_cast<std::size_t>(std::max(0, songCount)));
    if (!songs)
        songs = PlaylistMaker(*catalogue)
                    .choose(*station, all, ratings, inputs.filterExplicit, songCount, threadRandom(),
                            inputs.recent);
    // Recorded before prepareNext runs, so the playlist chosen ahead sees these songs as recent.
    m_recent.add(station->rowId, *songs);

    Json::Value items(Json::arrayValue);
    if (ad) {
        const auto& ads = catalogue->ads();
        // Picks one ad uniformly. ads has entries here, because ad is only true when the
        // catalogue's ads are not empty.
        const int adId =
            ads[std::uniform_int_distribution<std::size_t>(0, ads.size() - 1)(threadRandom())].id;
        // The ad plays first, so its high-quality audio is wanted urgently, while the low-quality
        // audio and the image are requested in turn.
        m_context.warmer.requestUrgently(MediaKind::AdAudioHigh, adId);
        m_context.warmer.request(MediaKind::AdAudioLow, adId);
        m_context.warmer.request(MediaKind::AdImage, adId);
        Json::Value item(Json::objectValue);
        item["adToken"] = CatalogueTokens::ad(adId);
        items.append(item);
    }
    // items is empty only before the first song and only when there is no ad, so the urgent
    // request goes either to the ad's audio or to the first song's.
    for (const int songId : *songs) {
        // The client plays the first item as soon as it has the list.
        if (items.empty())
            m_context.warmer.requestUrgently(MediaKind::SongAudioHigh, songId);
        m_context.warmer.request(MediaKind::SongAudioHigh, songId);
        m_context.warmer.request(MediaKind::SongAudioLow, songId);
        m_context.warmer.request(MediaKind::AlbumArt, catalogue->song(songId)->albumId);
        // A song rates 1 only when positive feedback is stored for it; negative feedback and no
        // feedback both give 0.
        const auto rating = ratings.find(songId);
        items.append(
            trackItem(*catalogue, songId, rating != ratings.end() && rating->second ? 1 : 0, call.mediaBase));
    }
    // inputs is moved into prepareNext and is not read again below.
    if (m_context.options.prefetchMedia)
        prepareNext(*station, all, catalogue, std::move(inputs));
    Json::Value result(Json::objectValue);
    result["items"] = items;
    return RpcReply::success(result);
}

void StationMethods::prepareNext(const Station& station, const std::vector<Station>& all,
                                 const std::shared_ptr<const Catalogue>& catalogue, PlaylistInputs inputs)
{
    // Refreshed from m_recent because the copy in inputs predates the songs just handed out.
    inputs.recent = m_recent.of(station.rowId);
    // A full playlistSize is chosen here, with no slot held back for an ad.
    std::vector<int> songs = PlaylistMaker(*catalogue)
                                 .choose(station, all, inputs.ratings, inputs.filterExplicit,
                                         m_context.options.playlistSize, threadRandom(), inputs.recent);
    // Only the first song: the others are made while it plays, and a choice that a rating makes
    // stale costs one song's making, not a playlist's.
    if (!songs.empty()) {
        m_context.warmer.request(MediaKind::SongAudioHigh, songs.front());
        m_context.warmer.request(MediaKind::AlbumArt, catalogue->song(songs.front())->albumId);
    }
    // Kept together with the catalogue and inputs it was chosen from; the next getPlaylist passes
    // its own catalogue and inputs to take.
    m_next.keep(station.rowId, catalogue, std::move(inputs), std::move(songs));
}

RpcReply StationMethods::createStation(const RpcCall& call)
{
    const auto catalogue = m_context.catalogue.current();
    SeedKind kind = SeedKind::Artist;
    int seedId = 0;
    // A musicToken seeds from the artist or song it names. Otherwise a trackToken together with
    // musicType seeds from the played song's artist or from the song itself.
    if (call.body["musicToken"].isString()) {
        const auto ref = CatalogueTokens::parseMusic(call.text("musicToken"));
        // An unparseable token and an id the catalogue lacks both answer kCodeUnknownItem.
        if (!ref || (ref->artist ? !catalogue->artist(ref->id) : !catalogue->song(ref->id)))
            return RpcReply::failure(kCodeUnknownItem);
        kind = ref->artist ? SeedKind::Artist : SeedKind::Song;
        seedId = ref->id;
    } else if (call.body["trackToken"].isString() && call.body["musicType"].isString()) {
        const auto songId = CatalogueTokens::parseTrack(call.text("trackToken"));
        const Song* song = songId ? catalogue->song(*songId) : nullptr;
        if (!song)
            return RpcReply::failure(kCodeUnknownItem);
        const std::string musicType = call.text("musicType");
        if (musicType != "song" && musicType != "artist")
            return RpcReply::failure(kCodeInvalidMember);
        kind = musicType == "artist" ? SeedKind::Artist : SeedKind::Song;
        // Example: the track of song 12, by artist 5, with musicType artist seeds artist 5.
        seedId = kind == SeedKind::Artist ? song->artistId : song->id;
    } else {
        return RpcReply::failure(kCodeInvalidMember);
    }

    const std::int64_t accountId = call.account->id;
    // An existing station with the same seed is returned instead of a duplicate. This check comes
    // before the limit, so asking again at 100 stations still succeeds.
    if (const auto existing = m_context.stations.findBySeed(accountId, kind, seedId))
        return RpcReply::success(stationRecord(*existing));
    if (m_context.stations.count(accountId) >= kMaxStations)
        return RpcReply::failure(ERROR_MAX_STATIONS_REACHED);
    // Names follow StationNames: an artist named Foo gives Foo Radio.
    const std::string name = kind == SeedKind::Artist
                                 ? StationNames::forArtist(catalogue->artist(seedId)->name)
                                 : StationNames::forSong(catalogue->song(seedId)->name);
    const auto created = m_context.stations.create(accountId, name, kind, seedId, false);
    if (!created)
        return RpcReply::failure(kCodeStorageFailed);
    return RpcReply::success(stationRecord(*created));
}

RpcReply StationMethods::renameStation(const RpcCall& call)
{
    const auto station = m_context.stations.findByToken(call.account->id, call.text("stationToken"));
    if (!station)
        return RpcReply::failure(kCodeUnknownItem);
    // The same stations that stationRecord marks with allowRename false.
    if (station->isMedleycast() || station->shared)
        return RpcReply::failure(kCodeNotAllowed);
    const std::string name = call.text("stationName");
    // The size is counted in bytes, not characters: a 200-byte name is taken, while a 201-byte
    // name or an empty one is refused.
    if (name.empty() || name.size() > kMaxStationNameBytes)
        return RpcReply::failure(kCodeInvalidMember);
    if (!m_context.stations.rename(station->rowId, name))
        return RpcReply::failure(kCodeStorageFailed);
    return RpcReply::success();
}

RpcReply StationMethods::deleteStation(const RpcCall& call)
{
    const auto station = m_context.stations.findByToken(call.account->id, call.text("stationToken"));
    if (!station)
        return RpcReply::failure(kCodeUnknownItem);
    // Shared stations may be deleted; only the Medleycast is kept, matching allowDelete.
    if (station->isMedleycast())
        return RpcReply::failure(kCodeNotAllowed);
    if (!m_context.stations.remove(station->rowId))
        return RpcReply::failure(kCodeStorageFailed);
    return RpcReply::success();
}

RpcReply StationMethods::search(const RpcCall& call)
{
    const auto catalogue = m_context.catalogue.current();
    const SearchResults hits =
        MusicSearch(*catalogue).search(call.text("searchText"), call.flag("includeNearMatches"));
    Json::Value artists(Json::arrayValue), songs(Json::arrayValue);
    for (const SearchHit& hit : hits.artists) {
        Json::Value entry(Json::objectValue);
        // The flag marks an artist in the same way that createStation reads ref->artist, so these
        // tokens can seed a new station.
        entry["musicToken"] = CatalogueTokens::music({true, hit.id});
        entry["artistName"] = catalogue->artist(hit.id)->name;
        entry["score"] = hit.score;
        artists.append(entry);
    }
    for (const SearchHit& hit : hits.songs) {
        const Song& song = *catalogue->song(hit.id);
        Json::Value entry(Json::objectValue);
        entry["musicToken"] = CatalogueTokens::music({false, hit.id});
        entry["artistName"] = catalogue->artist(song.artistId)->name;
        entry["songName"] = song.name;
        entry["score"] = hit.score;
        songs.append(entry);
    }
    Json::Value result(Json::objectValue);
    result["artists"] = artists;
    result["songs"] = songs;
    return RpcReply::success(result);
}

} // namespace service
