/*
 * Implements the suite-wide test fixture: one service process is started per suite and held in a
 * static pointer. Each test builds its own settings, registry, message queue and handset object
 * aimed at that service's ports and CA. Handset operations run on worker threads and report by
 * posting messages to the queue; run starts one, and waitFor pulls messages until the matching
 * completion arrives, parking the others in a backlog. Admin helpers speak plain HTTP to the
 * service to clear faults and maintenance, inject faults and read back the requests it received.
 */
#include "tests/integration/ServiceSession.h"

#include "base/Messages.h"
#include "session/WorkerThread.h"

#include <atomic>
#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

// Shared by every test of a suite: set by startService, reset in TearDownTestSuite.
std::unique_ptr<velmara::testing::ServiceProcess> ServiceSession::s_pService;

namespace {

// Parse errors are not reported; callers only look at the returned value.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    return value;
}

} // namespace

// A derived suite can declare its own SetUpTestSuite and call startService with other arguments.
void ServiceSession::SetUpTestSuite()
{
    // Audio ads only where a suite asks for them.
    startService({"--ad-every", "0"});
}

void ServiceSession::startService(const std::vector<std::string>& arguments)
{
    velmara::testing::ServiceProcess::Options options;
    options.extraArgs = arguments;
    // Assigning a new process replaces any one the static pointer held before.
    s_pService = std::make_unique<velmara::testing::ServiceProcess>(options);
    std::string error;
    // ASSERT in a void function only returns from here; the failure is recorded, and SetUp's
    // running() check then fails each test.
    ASSERT_TRUE(s_pService->start(&error)) << error;
}

void ServiceSession::TearDownTestSuite()
{
    s_pService.reset();
}

void ServiceSession::SetUp()
{
    // If the suite's service failed to start or is no longer running, every test fails here before
    // touching it.
    ASSERT_TRUE(s_pService && s_pService->running());
    // Set before Settings::load, so anything that resolves the configuration directory from this
    // variable sees the per-test folder.
    setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1);
    m_settings = Settings::load({});
    m_settings.host = "127.0.0.1";
    m_settings.httpPort = service().httpPort();
    m_settings.httpsPort = service().httpsPort();
    m_settings.caFile = service().caFile();
    // Five-second timeouts make a hung connection fail well before waitFor's 60-second default.
    m_settings.connectTimeoutSeconds = 5;
    m_settings.stallTimeoutSeconds = 5;
    m_pRegistry = std::make_unique<platform::Registry>(m_folder.file("registry"));
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Built from the suite and test names, e.g. wm-test-SignIn-ALinkedHandsetSignsInByItself, so
    // each test has a device id of its own.
    m_pPhone = makePhone(std::string("wm-test-") + test->test_suite_name() + "-" + test->name());
    // Because the service is shared, faults and maintenance mode left by an earlier test are
    // cleared first.
    adminPost("/admin/clear-faults", Json::Value(Json::objectValue));
    adminPost("/admin/maintenance", [] {
        Json::Value body;
        body["on"] = false;
        return body;
    }());
}

void ServiceSession::TearDown()
{
    // Worker threads get up to 60 seconds to finish before the handset they may still be using is
    // destroyed.
    EXPECT_TRUE(waitForWorkerThreads(std::chrono::seconds(60)));
    m_pPhone.reset();
    unsetenv("XDG_CONFIG_HOME");
}

std::unique_ptr<VelmaraPhone> ServiceSession::makePhone(const std::string& deviceId)
{
    // The handset is given the fixture's settings, queue and registry; those members are declared
    // before m_pPhone and so are destroyed after it.
    auto phone = std::make_unique<VelmaraPhone>(m_settings, m_queue, *m_pRegistry);
    phone->m_strDeviceId = deviceId;
    return phone;
}

bool ServiceSession::waitFor(std::uint32_t message, platform::Message& received,
                             std::chrono::milliseconds timeout)
{
    // Messages parked by an earlier wait are searched first, oldest first, so a completion that
    // arrived early is not missed.
    for (auto kept = m_backlog.begin(); kept != m_backlog.end(); ++kept) {
        if (kept->message == message) {
            received = *kept;
            m_backlog.erase(kept);
            return true;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        platform::Message next;
        // Waits in 200 ms slices so the deadline is rechecked even when nothing arrives.
        if (!m_queue.get(next, std::chrono::milliseconds(200)))
            continue;
        // As the main window does, before anything reads what the worker produced.
        if (m_pPhone)
            m_pPhone->applyPendingResults();
        if (next.message == message) {
            received = next;
            return true;
        }
        // Messages of other kinds are parked in arrival order for later waits.
        m_backlog.push_back(next);
    }
    return false;
}

ResultCode ServiceSession::run(const std::function<void()>& start, std::uint32_t completionMessage)
{
    start();
    platform::Message received;
    // On timeout the failure is recorded and -1 is returned.
    if (!waitFor(completionMessage, received)) {
        ADD_FAILURE() << "no completion message " << completionMessage;
        return -1;
    }
    // The operation's result code travels in the message's wParam.
    return static_cast<ResultCode>(received.wParam);
}

void ServiceSession::signInNewAccount(const std::string& email)
{
    VelmaraPhone& phone = *m_pPhone;
    ASSERT_EQ(run([&] { phone.startPartnerLogin(); }, UM_PARTNER_LOGIN_DONE), VELMARA_SUCCESS);
    phone.m_strUsername = email;
    phone.m_strPassword = "secret-words";
    phone.m_iBirthYear = 1990;
    phone.m_strZipCode = "94612";
    ASSERT_EQ(run([&] { phone.startCreateListener(); }, UM_CREATE_USER_DONE), VELMARA_SUCCESS);
    ASSERT_NE(phone.m_pUser, nullptr);
}

VelmaraStation* ServiceSession::createArtistStation()
{
    VelmaraPhone& phone = *m_pPhone;
    // Tries a, b, c and so on until a search yields an artist, at most 26 searches; if "a" finds
    // none and "b" finds one, two searches run.
    for (char letter = 'a'; letter <= 'z' && phone.countArtists() == 0; ++letter) {
        phone.m_strSearchText = std::string(1, letter);
        EXPECT_EQ(phone.searchMusic(), VELMARA_SUCCESS);
    }
    if (phone.countArtists() == 0) {
        ADD_FAILURE() << "no artist found";
        return nullptr;
    }
    // Seeds the station from the first artist's musicToken, then returns whatever
    // m_pLastMatchedStation holds afterwards.
    EXPECT_EQ(phone.createStation("", phone.m_artistResults[0]["musicToken"].asString(), false),
              VELMARA_SUCCESS);
    return phone.m_pLastMatchedStation;
}

std::string ServiceSession::uniqueEmail(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "@listeners.example";
}

Json::Value ServiceSession::adminPost(const std::string& path, const Json::Value& body)
{
    // A new client per call, on loopback at the service's plain HTTP port.
    httplib::Client client("127.0.0.1", s_pService->httpPort());
    Json::StreamWriterBuilder writer;
    const auto response = client.Post(path.c_str(), Json::writeString(writer, body), "application/json");
    // Any reply other than 200 fails the test, with the body attached when there is one.
    EXPECT_TRUE(response && response->status == 200) << path << (response ? " " + response->body : "");
    return response ? parse(response->body) : Json::Value();
}

Json::Value ServiceSession::adminGet(const std::string& path)
{
    httplib::Client client("127.0.0.1", s_pService->httpPort());
    const auto response = client.Get(path.c_str());
    EXPECT_TRUE(response && response->status == 200) << path;
    return response ? parse(response->body) : Json::Value();
}

std::vector<std::string> ServiceSession::requestsFor(const std::string& method)
{
    std::vector<std::string> texts;
    // The reply is read as a JSON array of strings, one per recorded request.
    for (const Json::Value& text : adminGet("/admin/requests?method=" + method))
        texts.push_back(text.asString());
    return texts;
}

void ServiceSession::resetRequests()
{
    adminPost("/admin/reset-requests", Json::Value(Json::objectValue));
}
