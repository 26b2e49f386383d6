/*
 * Declares the RPC handlers for stations, playlists and search, each turning an RpcCall into an
 * RpcReply; registerIn takes the table they are meant for, and stationRecord is static, so it
 * needs no instance.
 */
#pragma once

#include "service/MusicSearch.h"
#include "service/PlaylistMaker.h"
#include "service/RecentSongs.h"
#include "service/RpcMethodTable.h"
#include "service/ServiceContext.h"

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

    Json::Value trackItem(int songId, int rating, const std::string& mediaBase) const;

    // Held by reference: the ServiceContext must outlive this object.
    ServiceContext& m_context;
    PlaylistMaker m_playlists;
    MusicSearch m_search;
    RecentSongs m_recent;
};

} // namespace service
