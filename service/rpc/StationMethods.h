#pragma once

#include "service/catalogue/MusicSearch.h"
#include "service/catalogue/NextPlaylists.h"
#include "service/catalogue/PlaylistMaker.h"
#include "service/catalogue/RecentSongs.h"
#include "service/rpc/RpcMethodTable.h"
#include "service/rpc/ServiceContext.h"

namespace service {

// The station list, playlists, station creation, rename and delete, and the music search.
class StationMethods
{
public:
    explicit StationMethods(ServiceContext& context);

    void registerIn(RpcMethodTable& table);

    static Json::Value stationRecord(const Station& station);

private:
    RpcReply getStationList(const RpcCall& call);
    RpcReply getPlaylist(const RpcCall& call);
    RpcReply createStation(const RpcCall& call);
    RpcReply renameStation(const RpcCall& call);
    RpcReply deleteStation(const RpcCall& call);
    RpcReply search(const RpcCall& call);

    // Chooses the station's next playlist now and has its first song made, for a quick start then.
    void prepareNext(const Station& station, const std::vector<Station>& all,
                     const std::shared_ptr<const Catalogue>& catalogue, PlaylistInputs inputs);
    static Json::Value trackItem(const Catalogue& catalogue, int songId, int rating,
                                 const std::string& mediaBase);

    ServiceContext& m_context;
    RecentSongs m_recent;
    NextPlaylists m_next;
};

} // namespace service
