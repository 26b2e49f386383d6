#pragma once

#include <array>
#include <atomic>
#include <curl/curl.h>
#include <mutex>
#include <vector>

// What the handlers of one process share so that a run of calls to the same host does not pay a TCP
// and TLS handshake each: one share object holding the TLS session and DNS caches, and a few idle
// easy handles whose open connections the next handler picks up. libcurl does not support one
// connection cache used by concurrent threads, so connections travel with their easy handle, which
// only one handler holds at a time.
class HTTPSharedCache
{
public:
    struct Lease
    {
        CURL* handle = nullptr;
        bool shared = false;
    };

    // An easy handle with its options at their defaults; null handle when libcurl has no memory.
    static Lease acquire();

    // Gives the handle back for a later exchange, or closes it when sharing is off or enough are idle.
    static void release(Lease lease);

    // On by default. Off, every exchange opens its own handle and caches: the benchmark's baseline.
    static void setEnabled(bool enabled);
    static bool isEnabled();

private:
    static constexpr std::size_t kMaxIdleHandles = 4;

    HTTPSharedCache();

    static HTTPSharedCache& instance();
    static void lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* user);
    static void unlock(CURL* handle, curl_lock_data data, void* user);

    CURLSH* m_pShare = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_aLocks;
    std::mutex m_idleLock;
    std::vector<CURL*> m_aIdle;
    std::atomic<bool> m_bEnabled{true};
};
