#pragma once

#include "protocol/ResultCodes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class MessageQueue;
}

// Runs one service operation on a detached thread of its own and posts its result code as the
// wParam of the completion message. The thread logs "NEW THREAD: <name>" first. An operation that
// throws logs "<catchText>" (by default "<name>: caught an error") and still posts, with
// VELMARA_ERROR_NETWORK, so that no screen waits for a message that never comes; when no thread
// can be made at all, the completion is posted at once with VELMARA_ERROR_OUT_OF_MEMORY.
void startWorkerThread(platform::MessageQueue& queue, const std::string& threadName,
                       std::uint32_t completionMessage, std::function<ResultCode()> operation,
                       std::intptr_t lParam = 0, const std::string& catchText = "");

// The same without a completion message (fire-and-forget reports such as banner impressions).
void startDetachedThread(const std::string& threadName, std::function<void()> operation,
                         const std::string& catchText = "");

// True on a thread started by startWorkerThread or startDetachedThread.
bool isWorkerThread();

// Worker threads started and not yet finished.
int runningWorkerThreads();

// Waits until no worker thread is running, or the timeout passes; returns whether none runs. Used
// before the session goes away (at exit and between tests), since workers write session fields.
bool waitForWorkerThreads(std::chrono::milliseconds timeout);

// Ends the workers before the session goes away: their transfers are cancelled, so each finishes
// at once with a network error, and this waits for them as waitForWorkerThreads does. Transfers are
// allowed again only when every worker has ended.
bool stopWorkerThreads(std::chrono::milliseconds timeout);
// How long a front end gives its workers at exit: cancelled transfers end at once, and a worker
// busy elsewhere is abandoned after this.
constexpr std::chrono::milliseconds kWorkerShutdownWait{5000};

// Tests: the next count thread creations fail as they would when the system has no threads left.
void failThreadCreationForTesting(int count);
