/*
 * Finds the listener's own service through the description file it keeps, or starts it and waits
 * until it answers over loopback HTTP. connect first calls findRunning, which reads the private
 * description and checks both the pid and /own/status. If that fails, connect takes a file lock
 * beside the description and checks again. It then asks the systemd user manager to start the
 * unit, or spawns the program in a session of its own, and polls until a description appears that
 * answers. After that it polls status until the first scan has something to play.
 * OwnServiceKeepAlive runs a thread that requests status at a fixed period until its destructor
 * sets a flag under its mutex and joins.
 */
#include "app/OwnService.h"

#include "base/BuildPaths.h"
#include "base/DebugLog.h"
#include "base/JsonParse.h"
#include "base/Settings.h"
#include "platform/AppData.h"
#include "protocol/HTTPHandler.h"
#include "protocol/TransferCancellation.h"

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The spawned service gets this process's environment through this, so the XDG and D-Bus variables
// reach it too.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A first start makes the service's certificates and database; a busy machine may take a while.
constexpr std::chrono::seconds kStartWait{30};
// The interval between lock attempts and between description checks while starting; 30 s at 50 ms
// allows about 600 tries.
constexpr std::chrono::milliseconds kPollPeriod{50};
// The interval between /own/status polls while the first scan has nothing playable yet.
constexpr std::chrono::milliseconds kStatusPeriod{250};
// The period of the keep-alive thread's status request, well inside the 15 idle minutes a started
// service waits.
constexpr std::chrono::seconds kKeepAlivePeriod{60};
// Minutes a service the client started stays on with no client left.
constexpr const char* kIdleExitMinutes = "15";
// The user unit passed to StartUnit, and named in the journalctl hint when a systemd start fails.
constexpr const char* kUnitName = "velmara-service.service";
// Starts again after a service stepped aside for one of this user's that was ending.
constexpr int kMaxStepAsides = 10;

// Returns the parent folder as text; a bare file name gives an empty string.
std::string folderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

bool isExecutable(const std::string& path)
{
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The service installed beside this program, else the one this build made.
std::string serviceProgram()
{
    std::error_code ec;
    // /proc/self/exe resolves to the running binary; when it cannot be read, only the build path
    // is tried.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::string beside = (self.parent_path() / "velmara-service").string();
        if (isExecutable(beside))
            return beside;
    }
    // Empty when neither candidate is executable, which startDetached reports as not found.
    const std::string built = buildServiceBinary();
    return isExecutable(built) ? built : std::string();
}

// Held while one client finds or starts the service, so that two clients starting at once start one.
class StartLock
{
public:
    // Polls a non-blocking exclusive flock every 50 ms until it is won, the 30 s deadline passes,
    // the transfer is cancelled, or flock fails for another reason; each failure closes the
    // descriptor and leaves held() false.
    explicit StartLock(const std::string& folder)
    {
        if (!platform::ensureFolder(folder))
            return;
        // O_NOFOLLOW refuses a symbolic link at that name, and O_CLOEXEC keeps the descriptor out
        // of a service spawned while the lock is held.
        m_fd = ::open((folder + "/start.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        const auto deadline = Clock::now() + kStartWait;
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            // Only EWOULDBLOCK means another holder; any other errno ends the wait at once.
            if (errno != EWOULDBLOCK || Clock::now() >= deadline || TransferCancellation::cancelled()) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(kPollPeriod);
        }
        m_bHeld = true;
    }
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as the object's
    // scope in connect.
    ~StartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    bool held() const { return m_bHeld; }

private:
    int m_fd = -1;
    bool m_bHeld = false;
};

// A bus counts as reachable when DBUS_SESSION_BUS_ADDRESS is set and not empty, or when
// XDG_RUNTIME_DIR/bus exists; only existence is checked, no connection is made.
bool sessionBusReachable()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

} // namespace

// Anything but a JSON object whose stat is "ok" gives nothing. Counts that are missing, not
// integers or negative become 0, and any source other than "library" means invented plays.
std::optional<OwnServiceStatus> OwnService::parseStatus(const std::string& body)
{
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    if (!parseJson(builder, body, root, errors) || !root.isObject() || root["stat"].asString() != "ok")
        return std::nullopt;
    OwnServiceStatus status;
    // The lambda clamps each count at 0, so for example songsRead -3 reads as 0.
    const auto number = [&root](const char* name) {
        const Json::Value& value = root[name];
        return value.isInt() ? std::max(0, value.asInt()) : 0;
    };
    status.scanning = root["scanning"].isBool() && root["scanning"].asBool();
    status.songsRead = number("songsRead");
    status.songs = number("songs");
    status.playsInvented = root["source"].asString() != "library";
    // A missing folders member iterates as empty. Each entry needs a string path, and a missing
    // state counts as ok. A state such as "missing" adds "/music (missing)" to unusableFolders
    // while the path still goes to folders.
    for (const Json::Value& folder : root["folders"]) {
        if (!folder.isObject() || !folder["path"].isString())
            continue;
        const std::string path = folder["path"].asString();
        const std::string state = folder["state"].isString() ? folder["state"].asString() : "ok";
        status.folders.push_back(path);
        if (state != "ok")
            status.unusableFolders.push_back(path + " (" + state + ")");
    }
    return status;
}

std::optional<OwnServiceStatus> OwnService::status(int httpPort)
{
    HTTPHandler handler(HTTPHandler::Options{"", 2, 5});
    if (handler.init() != HTTP_OK ||
        handler.getURL("http://127.0.0.1:" + std::to_string(httpPort) + "/own/status") != HTTP_OK)
        return std::nullopt;
    // The body is copied out of the handler's buffer by its received length before the handler is
    // destroyed.
    return parseStatus(std::string(handler.receiveBuffer(), handler.receivedBytes()));
}

bool OwnService::answers(const OwnServiceDescription& description)
{
    // kill(pid, 0) fails with EPERM for another user's process: a pid used again, not our service.
    return ::kill(description.pid, 0) == 0 && status(description.httpPort).has_value();
}

// A missing file, a file that fails the privacy or format checks, and a described service that no
// longer answers all give nothing; only the last two are logged.
std::optional<OwnServiceDescription> OwnService::findRunning()
{
    const std::string path = ownServiceDescriptionPath();
    if (access(path.c_str(), F_OK) != 0)
        return std::nullopt;
    std::string error;
    auto description = readOwnServiceDescription(path, error);
    if (!description) {
        debugLog("OwnService: refused %s", error.c_str());
        return std::nullopt;
    }
    if (!answers(*description)) {
        debugLog("OwnService: the service described in %s is gone", path.c_str());
        return std::nullopt;
    }
    return description;
}

// Tried only when the user manager's socket XDG_RUNTIME_DIR/systemd/private exists and a session
// bus seems reachable; a false return with error left empty means systemd was not tried.
bool OwnService::startBySystemd(std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || access((std::string(runtime) + "/systemd/private").c_str(), F_OK) != 0 ||
        !sessionBusReachable())
        return false;
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!bus) {
        error = failure ? failure->message : "no session bus";
        g_clear_error(&failure);
        return false;
    }
    // StartUnit in mode "replace" queues the unit and returns a job path within the 5000 ms
    // timeout. Success here means the job was accepted, not that the service answers, which
    // connect then polls for.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
        "StartUnit", g_variant_new("(ss)", kUnitName, "replace"), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    // The connection reference is dropped before the reply is checked, since nothing more is sent
    // on it.
    g_object_unref(bus);
    if (!reply) {
        // Not installed as a user unit (run from the build folder, say): started as a process instead.
        error = failure ? failure->message : "StartUnit failed";
        g_clear_error(&failure);
        debugLog("OwnService: systemd did not start %s: %s", kUnitName, error.c_str());
        return false;
    }
    g_variant_unref(reply);
    debugLog("OwnService: asked the systemd user manager to start %s", kUnitName);
    return true;
}

// Returns the child's pid, or 0 with error set when the program, its log folder, the log file or
// the spawn fails. The child reads /dev/null, appends stdout and stderr to the private log, and
// runs with --user --idle-exit 15.
pid_t OwnService::startDetached(std::string& error)
{
    const std::string program = serviceProgram();
    if (program.empty()) {
        error = "velmara-service was not found beside this program.";
        return 0;
    }
    const std::string log = ownServiceLogPath();
    if (!platform::ensureFolder(folderOf(log))) {
        error = "Its log folder " + folderOf(log) + " cannot be made.";
        return 0;
    }
    // O_APPEND keeps the output of earlier starts; the parent's copy is closed after the spawn,
    // because the child holds its own through dup2.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0) {
        error = "Its log " + log + " cannot be written: " + std::strerror(errno) + ".";
        return 0;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // File actions run in the child in order: stdin from /dev/null, both dup2s onto the log, then
    // the close of everything from 3 up.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, logFd, 1);
    posix_spawn_file_actions_adddup2(&files, logFd, 2);
    // Nothing else of the client's: a descriptor it inherited (a pipe its starter reads to the end, a
    // lock, the display) would otherwise stay open as long as the service runs.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    // A session of its own: the service outlives the client and its terminal, and no signal meant
    // for the client's process group reaches it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask unblocks any signal the client had blocked. These four return to their default
    // action instead of an ignore inherited from the client, so stop requests and closed pipes act
    // on the service as on any process.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn takes non-const char pointers, so the arguments live in local strings whose data
    // stays valid until the call returns.
    std::string arg0 = program, user = "--user", idle = "--idle-exit", minutes = kIdleExitMinutes;
    char* argv[] = {arg0.data(), user.data(), idle.data(), minutes.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, hence strerror(failed).
    const int failed = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(logFd);
    if (failed != 0) {
        error = program + " cannot be started: " + std::strerror(failed) + ".";
        return 0;
    }
    debugLog("OwnService: started %s (pid %d), its log in %s", program.c_str(), static_cast<int>(pid),
             log.c_str());
    return pid;
}

// The first findRunning runs without the lock, so a service that is already running is found
// without contention; the lock guards only the check-then-start.
std::optional<OwnServiceDescription> OwnService::connect(const ProgressSink& progress, std::string& error)
{
    std::optional<OwnServiceDescription> found = findRunning();
    if (!found) {
        const std::string folder = folderOf(ownServiceDescriptionPath());
        const StartLock lock(folder);
        if (!lock.held()) {
            error = "Another start of Velmara holds " + folder + "/start.lock.";
            return std::nullopt;
        }
        // Another client may have started it while this one waited for the lock.
        found = findRunning();
        if (!found) {
            std::string why;
            // When systemd accepts the job there is no child to watch, so only the deadline and
            // cancellation end the wait; a failed systemd attempt's message is replaced by
            // startDetached's.
            const bool bySystemd = startBySystemd(why);
            pid_t child = bySystemd ? 0 : startDetached(why);
            if (!bySystemd && child == 0) {
                error = why;
                return std::nullopt;
            }
            // The failure messages point to the journal when systemd started the service, else to
            // the log file.
            const std::string whereItSays =
                bySystemd ? "journalctl --user -u " + std::string(kUnitName) : ownServiceLogPath();
            const auto deadline = Clock::now() + kStartWait;
            int stepAsides = 0;
            // Each pass reads the description again and asks the service, so success needs both
            // the file written and the HTTP port answering.
            while (!(found = findRunning())) {
                int exitStatus = 0;
                // WNOHANG leaves a running child alone. A reaped child that exited 0 is started
                // again, up to 10 times, while a nonzero exit, a death by signal or an eleventh
                // step-aside fails at once. All restarts share the one 30 s deadline.
                if (child != 0 && waitpid(child, &exitStatus, WNOHANG) == child) {
                    // A service of this user that was ending as this one began still held its lock:
                    // this one stepped aside (status 0); it is started again once that one is gone.
                    if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0 ||
                        ++stepAsides > kMaxStepAsides || (child = startDetached(why)) == 0) {
                        error = "It stopped as soon as it started. What it said is in " + whereItSays + ".";
                        return std::nullopt;
                    }
                }
                if (TransferCancellation::cancelled()) {
                    error = "cancelled";
                    return std::nullopt;
                }
                if (Clock::now() >= deadline) {
                    error = "It did not start within half a minute. What it said is in " + whereItSays + ".";
                    return std::nullopt;
                }
                std::this_thread::sleep_for(kPollPeriod);
            }
            // It outlives this client; until then its end is collected here rather than left a zombie.
            if (child != 0)
                std::thread([child] { waitpid(child, nullptr, 0); }).detach();
        }
    }
    // The description is known here, whether it was found at once, found after the lock, or waited
    // for.
    debugLog("OwnService: the service runs as pid %d on ports %d and %d", static_cast<int>(found->pid),
             found->httpPort, found->httpsPort);
    // The first scan of a large folder: wait until there is something to play, showing the count.
    for (;;) {
        const std::optional<OwnServiceStatus> now = status(found->httpPort);
        if (!now) {
            error = "It stopped answering.";
            return std::nullopt;
        }
        // Waits only while a scan runs, nothing is playable and the invented catalogue would play;
        // for example, scanning with songs 0 and source "library" returns at once.
        const bool waiting = now->scanning && now->songs == 0 && now->playsInvented;
        // Progress goes out on every poll, the last one included with reading false, so a sink can
        // clear its display.
        if (progress)
            progress({waiting, now->songsRead});
        if (!waiting)
            return found;
        if (TransferCancellation::cancelled()) {
            error = "cancelled";
            return std::nullopt;
        }
        std::this_thread::sleep_for(kStatusPeriod);
    }
}

// Only these five settings change; the account file path is stored here, not read.
void OwnService::applyTo(const OwnServiceDescription& description, Settings& settings)
{
    settings.host = "127.0.0.1";
    settings.httpPort = description.httpPort;
    settings.httpsPort = description.httpsPort;
    settings.caFile = description.caFile;
    settings.ownAccountFile = description.accountFile;
}

OwnServiceKeepAlive::OwnServiceKeepAlive(int httpPort)
{
    // The thread waits with the period as timeout. The predicate ends the loop on a stop that was
    // set before the wait, and makes a spurious wake harmless. The mutex is released around the
    // request so the destructor can set the flag meanwhile, though join still waits for a request
    // already under way. The result is ignored: the request itself is the signal.
    m_thread = std::thread([this, httpPort] {
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, kKeepAlivePeriod, [this] { return m_bStopping; })) {
            lock.unlock();
            OwnService::status(httpPort);
            lock.lock();
        }
    });
}

OwnServiceKeepAlive::~OwnServiceKeepAlive()
{
    {
        // The flag is set under the mutex before notifying, so the thread either sees it in the
        // predicate before waiting or is woken by notify_all; without the lock, a notify could
        // fall between its check and its wait.
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}
