/*
 * Keeps one process-wide cache that lends libcurl easy handles to HTTP exchanges. The first call
 * to instance() builds it, runs curl_global_init and creates a share object that holds TLS
 * sessions and DNS results, guarded by lock() and unlock(). When sharing is on, acquire() hands
 * out an idle handle, or else a new one attached to the share. release() resets a shared handle
 * and keeps it, up to kMaxIdleHandles, or else closes it. setEnabled(false) closes every idle
 * handle, and handles taken earlier are closed when they come back.
 */
#include "protocol/HTTPSharedCache.h"

#include "base/DebugLog.h"

HTTPSharedCache::HTTPSharedCache()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_pShare = curl_share_init();
    // Without a share object, acquire() gives unshared handles, so exchanges still run, each with
    // its own caches.
    if (!m_pShare) {
        debugLog("HTTPSharedCache: no share object, handlers will not share caches");
        return;
    }
    curl_share_setopt(m_pShare, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_pShare, CURLSHOPT_LOCKFUNC, &HTTPSharedCache::lock);
    curl_share_setopt(m_pShare, CURLSHOPT_UNLOCKFUNC, &HTTPSharedCache::unlock);
    curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_pShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

// Never destroyed: detached worker threads may still hold handles while the process exits.
HTTPSharedCache& HTTPSharedCache::instance()
{
    static HTTPSharedCache* cache = new HTTPSharedCache();
    return *cache;
}

HTTPSharedCache::Lease HTTPSharedCache::acquire()
{
    HTTPSharedCache& cache = instance();
    if (!cache.m_bEnabled || !cache.m_pShare)
        return {curl_easy_init(), false};
    {
        std::lock_guard guard(cache.m_idleLock);
        if (!cache.m_aIdle.empty()) {
            CURL* handle = cache.m_aIdle.back();
            cache.m_aIdle.pop_back();
            return {handle, true};
        }
    }
    CURL* handle = curl_easy_init();
    // A handle that cannot join the share is closed, and the caller gets a null handle, which
    // release() ignores.
    if (handle && curl_easy_setopt(handle, CURLOPT_SHARE, cache.m_pShare) != CURLE_OK) {
        curl_easy_cleanup(handle);
        handle = nullptr;
    }
    return {handle, true};
}

void HTTPSharedCache::release(Lease lease)
{
    if (!lease.handle)
        return;
    HTTPSharedCache& cache = instance();
    if (lease.shared && cache.m_bEnabled) {
        // A reset keeps the live connections, the session cache and the share, and drops every
        // pointer into the handler that used it.
        curl_easy_reset(lease.handle);
        std::lock_guard guard(cache.m_idleLock);
        if (cache.m_aIdle.size() < kMaxIdleHandles) {
            cache.m_aIdle.push_back(lease.handle);
            return;
        }
    }
    curl_easy_cleanup(lease.handle);
}

void HTTPSharedCache::setEnabled(bool enabled)
{
    HTTPSharedCache& cache = instance();
    cache.m_bEnabled = enabled;
    if (enabled)
        return;
    std::vector<CURL*> idle;
    {
        std::lock_guard guard(cache.m_idleLock);
        idle.swap(cache.m_aIdle);
    }
    for (CURL* handle : idle)
        curl_easy_cleanup(handle);
}

bool HTTPSharedCache::isEnabled()
{
    return instance().m_bEnabled;
}

void HTTPSharedCache::lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    // Each kind of shared data has its own mutex, indexed by its curl_lock_data value. The access
    // mode is ignored, so readers also exclude each other.
    static_cast<HTTPSharedCache*>(user)->m_aLocks[data].lock();
}

void HTTPSharedCache::unlock(CURL*, curl_lock_data data, void* user)
{
    static_cast<HTTPSharedCache*>(user)->m_aLocks[data].unlock();
}
