/*
 * Serves the per-track RPCs: feedback, explanations, bookmarks and ad metadata. The first three
 * require the same stationToken and trackToken members and resolve both through songOnStation
 * against one catalogue snapshot. getAdMetadata resolves an ad token on its own.
 */
#include "service/rpc/TrackMethods.h"

#include "service/media/MediaUrls.h"
#include "service/rpc/CatalogueTokens.h"
#include "service/rpc/ServiceCodes.h"

namespace service {

void TrackMethods::registerIn(RpcMethodTable& table)
{
    const std::vector<MemberRule> trackMembers = {{"stationToken", MemberType::String},
                                                  {"trackToken", MemberType::String}};
    // Feedback needs the track members plus isPositive; the copy leaves trackMembers unchanged for
    // the other methods.
    std::vector<MemberRule> feedbackMembers = trackMembers;
    feedbackMembers.push_back({"isPositive", MemberType::Bool});

    table.add({"station.addFeedback", Scheme::Http, true, Credential::User, feedbackMembers,
               [this](auto& c) { return addFeedback(c); }});
    table.add({"track.explainTrack", Scheme::Http, true, Credential::User, trackMembers,
               [this](auto& c) { return explainTrack(c); }});
    table.add({"bookmark.addSongBookmark", Scheme::Http, true, Credential::User, trackMembers,
               [this](auto& c) { return addBookmark(c, false); }});
    table.add({"bookmark.addArtistBookmark", Scheme::Http, true, Credential::User, trackMembers,
               [this](auto& c) { return addBookmark(c, true); }});
    table.add({"ad.getAdMetadata",
               Scheme::Http,
               true,
               Credential::User,
               {{"adToken", MemberType::String}},
               [this](auto& c) { return getAdMetadata(c); }});
}

const Song* TrackMethods::songOnStation(const Catalogue& catalogue, const RpcCall& call,
                                        std::optional<Station>& station) const
{
    // station is set even when the track token fails to parse. A song id that the catalogue lacks
    // also gives null.
    station = m_context.stations.findByToken(call.account->id, call.text("stationToken"));
    const auto songId = CatalogueTokens::parseTrack(call.text("trackToken"));
    if (!station || !songId)
        return nullptr;
    return catalogue.song(*songId);
}

RpcReply TrackMethods::addFeedback(const RpcCall& call)
{
    const auto catalogue = m_context.catalogue.current();
    std::optional<Station> station;
    const Song* song = songOnStation(*catalogue, call, station);
    if (!song)
        return RpcReply::failure(kCodeUnknownItem);
    // Feedback is stored per station, and getPlaylist later reads it as that station's ratings.
    if (!m_context.stations.setFeedback(station->rowId, song->id, call.flag("isPositive")))
        return RpcReply::failure(kCodeStorageFailed);
    return RpcReply::success();
}

RpcReply TrackMethods::explainTrack(const RpcCall& call)
{
    const auto catalogue = m_context.catalogue.current();
    std::optional<Station> station;
    const Song* song = songOnStation(*catalogue, call, station);
    if (!song)
        return RpcReply::failure(kCodeUnknownItem);
    Json::Value explanations(Json::arrayValue);
    // A library song's first reason is the seed's artist when it is the song's own.
    const Song* seedSong = station->seedKind == SeedKind::Song ? catalogue->song(station->seedId) : nullptr;
    const int seedArtistId = station->seedKind == SeedKind::Artist ? station->seedId
                             : seedSong                            ? seedSong->artistId
                                                                   : 0;
    // Example: on a library station seeded by song 9 of artist 4, a song by artist 4 is explained
    // first as songs by that artist and then by its traits.
    if (catalogue->isLibrary() && seedArtistId == song->artistId)
        if (const Artist* artist = catalogue->artist(song->artistId)) {
            Json::Value entry(Json::objectValue);
            entry["focusTraitName"] = "songs by " + artist->name;
            explanations.append(entry);
        }
    // The catalogue's traits come first, then those the sound analysis gives, when the song has
    // one.
    std::vector<std::string> traits = song->traits;
    if (song->sound)
        for (std::string& trait : song->sound->traits())
            traits.push_back(std::move(trait));
    for (const std::string& trait : traits) {
        Json::Value entry(Json::objectValue);
        entry["focusTraitName"] = trait;
        explanations.append(entry);
    }
    Json::Value result(Json::objectValue);
    result["explanations"] = explanations;
    return RpcReply::success(result);
}

RpcReply TrackMethods::addBookmark(const RpcCall& call, bool artist)
{
    const auto catalogue = m_context.catalogue.current();
    std::optional<Station> station;
    const Song* song = songOnStation(*catalogue, call, station);
    if (!song)
        return RpcReply::failure(kCodeUnknownItem);
    // Bookmarks belong to the account, not the station; the station token only has to belong to
    // the caller.
    if (!m_context.stations.addBookmark(call.account->id, artist, artist ? song->artistId : song->id))
        return RpcReply::failure(kCodeStorageFailed);
    return RpcReply::success();
}

RpcReply TrackMethods::getAdMetadata(const RpcCall& call)
{
    const auto catalogue = m_context.catalogue.current();
    const auto adId = CatalogueTokens::parseAd(call.text("adToken"));
    // An unparseable token and an unknown ad id both answer kCodeUnknownItem.
    const AudioAd* ad = adId ? catalogue->ad(*adId) : nullptr;
    if (!ad)
        return RpcReply::failure(kCodeUnknownItem);
    const MediaUrls urls(call.mediaBase);
    Json::Value result(Json::objectValue);
    result["title"] = ad->title;
    result["companyName"] = ad->company;
    result["imageUrl"] = urls.adImage(ad->id);
    result["audioUrlMap"]["highQuality"]["audioUrl"] = urls.adAudio(ad->id, true);
    result["audioUrlMap"]["lowQuality"]["audioUrl"] = urls.adAudio(ad->id, false);
    return RpcReply::success(result);
}

} // namespace service
