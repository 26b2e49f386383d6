/*
 * Runs one JSON-RPC call. execute() builds an HTTPHandler from the stored options, writes the
 * request compactly, optionally enciphers it with the request key, posts it, and copies the reply
 * text before dropping the handler. parseReply turns that text into JSON and a refused flag.
 * callService joins these steps with readResult, which maps a refusal to the reply's code or hands
 * "result" to the caller's reader. The handler pointer doubles as a busy flag, so execute() resets
 * it on every path out.
 */
#include "protocol/JSONRPCClient.h"

#include "base/DebugLog.h"
#include "base/JsonParse.h"
#include "base/Settings.h"
#include "protocol/PayloadCodec.h"

#include <cstring>
#include <json/reader.h>
#include <json/writer.h>
#include <new>

JSONRPCClient::JSONRPCClient(const Settings& settings)
    : m_httpOptions(HTTPHandler::Options::fromSettings(settings)), m_strRequestKey(settings.requestKey)
{
}

JSONRPCClient::~JSONRPCClient() = default;

bool JSONRPCClient::execute(const std::string& url, const Json::Value& request, Json::Value& reply,
                            bool encrypt)
{
    debugLog("----------------");
    debugLog("JSON URL:");
    debugLog("%s", url.c_str());
    m_bError = false;

    if (m_pHTTPHandler) {
        debugLog("JSONRPCClient::execute: aborting, there is already an active HTTP session for this client");
        return false;
    }
    // nothrow new turns a failed allocation into the false return below instead of an exception.
    m_pHTTPHandler.reset(new (std::nothrow) HTTPHandler(m_httpOptions));
    if (!m_pHTTPHandler) {
        debugLog("JSONRPCClient::execute: could not create HTTPHandler, aborting");
        return false;
    }
    if (m_pHTTPHandler->init() != HTTP_OK) {
        debugLog("JSONRPCClient::execute: could not initialize HTTPHandler, aborting");
        m_pHTTPHandler.reset();
        return false;
    }

    m_strRequest = writeCompact(request);
    debugLog("Request:");
    debugLog("%s", m_strRequest.c_str());
    reply = Json::Value();

    const std::optional<std::string> body = encrypt ? encryptPayload(m_strRequest) : m_strRequest;
    if (!body) {
        debugLog("JSONRPCClient::execute: could not encipher the request, aborting");
        m_pHTTPHandler.reset();
        return false;
    }
    if (m_pHTTPHandler->postURL(url, body->data(), body->size()) != HTTP_OK) {
        debugLog("JSONRPCClient::writeRequest: HTTP Post failed, aborting");
        m_pHTTPHandler.reset();
        return false;
    }
    const char* received = m_pHTTPHandler->receiveBuffer();
    // finish() puts a NUL after the body, so strlen measures the body up to its first NUL byte.
    m_strReply.assign(received, std::strlen(received));
    m_pHTTPHandler.reset();
    debugLog("Response:");
    debugLog("%s", m_strReply.c_str());

    const bool parsed = parseReply(m_strReply, reply, m_bError);
    m_strReply.clear();
    return parsed;
}

bool JSONRPCClient::parseReply(std::string_view body, Json::Value& reply, bool& refused)
{
    Json::CharReaderBuilder builder;
    builder["allowTrailingCommas"] = false;
    std::string errors;
    reply = Json::Value();
    refused = false;
    if (!parseJson(builder, body, reply, errors))
        return false;

    // get() rather than operator[], which would turn a null reply into an object.
    try {
        // A missing "stat" reads as an empty string and a non-string one throws, so both count as
        // refused. So does a reply that is neither an object nor null, because get() throws on it.
        refused = reply.get("stat", Json::Value()).asString() != "ok";
    } catch (const Json::Exception&) {
        refused = true;
    }
    return true;
}

std::optional<std::string> JSONRPCClient::encryptPayload(std::string_view text) const
{
    try {
        return encipherPayloadHex(text, m_strRequestKey);
    } catch (int) {
        // The cipher's misuse signal: here only an empty key.
        return std::nullopt;
    }
}

std::string JSONRPCClient::writeCompact(const Json::Value& value)
{
    // The same text as jsoncpp's deprecated FastWriter, non-ASCII written as \u escapes.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

ResultCode JSONRPCClient::callService(const Settings& settings, const std::string& url,
                                      const Json::Value& request, bool encrypt, const ResultReader& read)
{
    Json::Value reply;
    bool refused = false;
    {
        // The client lives only in this block, so its buffers are freed before read runs.
        JSONRPCClient client(settings);
        if (!client.execute(url, request, reply, encrypt))
            return VELMARA_ERROR_NETWORK;
        refused = client.hasError();
    }
    return readResult(reply, refused, read);
}

ResultCode JSONRPCClient::readResult(const Json::Value& reply, bool refused, const ResultReader& read)
{
    try {
        if (refused)
            return refusalCode(reply);
        const Json::Value& accepted = reply;
        // A missing "result" reaches read as a null value. A member that read takes as the wrong
        // type throws Json::Exception, which ends as VELMARA_ERROR_NETWORK.
        return read(accepted["result"]);
    } catch (const Json::Exception& error) {
        debugLog("JSONRPCClient::callService: caught an error: %s", error.what());
        return VELMARA_ERROR_NETWORK;
    }
}

// A refusal is any reply whose "stat" is not "ok", including ones that are not objects at all.
ResultCode JSONRPCClient::refusalCode(const Json::Value& reply)
{
    if (!reply.isObject())
        return 0;
    // A missing "code" reads as 0. A code that cannot convert to int throws, and readResult turns
    // that into VELMARA_ERROR_NETWORK.
    return reply["code"].asInt();
}
