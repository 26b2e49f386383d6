#pragma once

#include "service/rpc/RpcMethodTable.h"
#include "service/rpc/ServiceContext.h"

namespace service {

// Feedback, explanations, bookmarks and the metadata of audio ads.
class TrackMethods
{
public:
    explicit TrackMethods(ServiceContext& context) : m_context(context) {}

    void registerIn(RpcMethodTable& table);

private:
    RpcReply addFeedback(const RpcCall& call);
    RpcReply explainTrack(const RpcCall& call);
    RpcReply addBookmark(const RpcCall& call, bool artist);
    RpcReply getAdMetadata(const RpcCall& call);

    // The song a track token names, on a station of the caller; null when either is unknown.
    // The song lives in catalogue, the snapshot the caller holds for its whole answer.
    const Song* songOnStation(const Catalogue& catalogue, const RpcCall& call,
                              std::optional<Station>& station) const;

    ServiceContext& m_context;
};

} // namespace service
