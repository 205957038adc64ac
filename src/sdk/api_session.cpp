// Login, logout, configuration and device control over a login session.
#include "sdk/records.h"
#include "sdk/runtime.h"
#include "sdk/sdk.h"
#include "sdk/session.h"

#include <cstring>

using namespace brevik::sdk;

namespace {

// Sets *error and the last error, then returns 0 in place of a handle.
int32_t loginFailure(int32_t code, int32_t *error)
{
    if (error)
        *error = code;
    fail(code);
    return 0;
}

// Login reports a lost or refused connection as the "network" code 0.
int32_t loginCode(int32_t exchangeResult)
{
    return exchangeResult == SDK_ERR_NETWORK ? SDK_ERR_LOGIN_NETWORK : exchangeResult;
}

// Looks up the session for a handle. error is SDK_OK when a session is found; otherwise it says
// whether the library is not initialized or the handle is unknown.
std::shared_ptr<Session> sessionFor(int32_t handle, int32_t &error)
{
    if (!initialized()) {
        error = SDK_ERR_NOT_INITIALIZED;
        return nullptr;
    }
    auto s = SessionRegistry::instance().find(handle);
    error = s ? SDK_OK : SDK_ERR_INVALID_HANDLE;
    return s;
}

Json::Value commandJson(int32_t command, int32_t channel)
{
    Json::Value v(Json::objectValue);
    v["Command"] = command;
    v["Channel"] = channel;
    return v;
}

// Drops NULs only at the end, so a caller may pass a length that counts its terminator: "ab\0\0"
// with length 4 sends "ab".
std::string_view trimTrailingNuls(const char *text, int32_t length)
{
    std::string_view s(text, std::size_t(length));
    while (!s.empty() && s.back() == '\0')
        s.remove_suffix(1);
    return s;
}

// Room for the JSON head of a message that carries bytes.
constexpr uint32_t kMaxPayload = uint32_t(kMaxBodyLength) - 1024;

} // namespace

// Login uses the connect timeout both for connecting and for the login reply. It sends with
// session 0 and sequence 1, and on success returns the registry's handle for the new session.
int32_t SdkLogin(const char *ip, uint16_t port, const char *user, const char *password,
                 SDK_DEVICE_INFO *deviceInfo, int32_t connType, int32_t *error)
{
    if (!initialized())
        return loginFailure(SDK_ERR_NOT_INITIALIZED, error);
    uint32_t addr = 0;
    if (!parseIpv4(ip, addr) || port == 0)
        return loginFailure(SDK_ERR_INVALID_PARAM, error);
    const int waitMs = connectWaitMs();
    Fd fd;
    // Up to connectTries() attempts, each waiting up to waitMs.
    if (connectTcp(addr, port, waitMs, connectTries(), fd) != IoResult::Ok)
        return loginFailure(SDK_ERR_LOGIN_NETWORK, error);
    FrameConnection conn(std::move(fd));
    Json::Value req(Json::objectValue);
    req["UserName"] = user ? user : "";
    req["PassWord"] = password ? password : "";
    req["LoginType"] = connType;
    Reply reply;
    int32_t r = exchange(conn, 0, 1, kMsgLogin, makeBody(req), Deadline::in(waitMs), reply);
    if (r != SDK_OK)
        return loginFailure(loginCode(r), error);
    // A reply without an integer "Ret" counts as a protocol error.
    int ret = jsonInt(reply.json, "Ret", SDK_ERR_PROTOCOL);
    if (ret != kRetOk)
        return loginFailure(ret, error);
    int64_t sessionId = jsonInt64(reply.json, "SessionID", 0);
    // The id must be positive and fit the 32-bit session field of the header.
    if (sessionId <= 0 || sessionId > int64_t(UINT32_MAX))
        return loginFailure(SDK_ERR_PROTOCOL, error);
    if (deviceInfo)
        fillDeviceInfo(reply.json, *deviceInfo);
    if (error)
        *error = SDK_OK;
    auto session = std::make_shared<Session>(addr, port, uint32_t(sessionId), std::move(conn));
    return SessionRegistry::instance().add(std::move(session));
}

bool SdkLogout(int32_t lLoginID)
{
    // Removed from the registry first, so any later call made with this handle fails with an
    // invalid handle.
    auto s = SessionRegistry::instance().take(lLoginID);
    if (!s) {
        fail(SDK_ERR_INVALID_HANDLE);
        return false;
    }
    // Tell the device, briefly; the connection closes with the last reference either way.
    Reply reply;
    // The device's answer, or no answer within one second, does not change the result.
    s->request(kMsgLogout, makeBody(Json::Value(Json::objectValue)), Deadline::in(1000), reply);
    s->abort();
    return true;
}

// With a null buffer and size 0, a reply carrying bytes fails with SDK_ERR_BUFFER_TOO_SMALL and
// sets *returnedLength to the size needed, so a caller can ask for the size first.
int32_t SdkGetConfig(int32_t lLoginID, int32_t command, int32_t channel, void *buffer,
                     uint32_t bufferSize, uint32_t *returnedLength, int32_t waitMs)
{
    if (returnedLength)
        *returnedLength = 0;
    Deadline deadline = Deadline::in(effectiveWait(waitMs));
    int32_t err = 0;
    auto s = sessionFor(lLoginID, err);
    if (!s)
        return fail(err);
    if (!buffer && bufferSize > 0)
        return fail(SDK_ERR_INVALID_PARAM);
    Reply reply;
    int32_t r = s->request(kMsgConfigGet, makeBody(commandJson(command, channel)), deadline, reply);
    // Success on the wire still needs the device's own "Ret" to be OK.
    if (r == SDK_OK)
        r = deviceResult(reply.json);
    if (r != SDK_OK)
        return fail(r);
    // Nothing is copied when the bytes don't fit; *returnedLength then holds the size needed.
    if (reply.binary.size() > bufferSize) {
        if (returnedLength)
            *returnedLength = uint32_t(reply.binary.size());
        return fail(SDK_ERR_BUFFER_TOO_SMALL);
    }
    if (!reply.binary.empty())
        std::memcpy(buffer, reply.binary.data(), reply.binary.size());
    if (returnedLength)
        *returnedLength = uint32_t(reply.binary.size());
    return SDK_OK;
}

int32_t SdkSetConfig(int32_t lLoginID, int32_t command, int32_t channel, const void *data,
                     uint32_t length, int32_t waitMs)
{
    Deadline deadline = Deadline::in(effectiveWait(waitMs));
    int32_t err = 0;
    auto s = sessionFor(lLoginID, err);
    if (!s)
        return fail(err);
    // Null data with length 0 sends an empty byte part. The cap leaves room for the JSON head
    // inside one body.
    if ((!data && length > 0) || length > kMaxPayload)
        return fail(SDK_ERR_INVALID_PARAM);
    std::string_view bytes(static_cast<const char *>(data), length);
    Reply reply;
    int32_t r = s->request(kMsgConfigSet, makeBody(commandJson(command, channel), bytes), deadline,
                           reply);
    if (r == SDK_OK)
        r = deviceResult(reply.json);
    return r == SDK_OK ? SDK_OK : fail(r);
}

bool SdkControlDevice(int32_t lLoginID, int32_t type, int32_t waitMs)
{
    Deadline deadline = Deadline::in(effectiveWait(waitMs));
    int32_t err = 0;
    auto s = sessionFor(lLoginID, err);
    if (!s)
        return fail(err), false;
    if (type != SDK_CONTROL_REBOOT)
        return fail(SDK_ERR_NOT_SUPPORTED), false;
    Json::Value req(Json::objectValue);
    req["Action"] = "Reboot";
    Reply reply;
    int32_t r = s->request(kMsgControl, makeBody(req), deadline, reply);
    if (r == SDK_OK)
        r = deviceResult(reply.json);
    return r == SDK_OK ? true : (fail(r), false);
}

// Shared by the JSON get and set calls. It returns a code without recording it, leaving fail() to
// the caller. It fills reply whenever the exchange itself succeeded, even when the device's "Ret"
// is an error.
static int32_t jsonRequest(int32_t lLoginID, uint16_t messageId, const char *name, int32_t command,
                           int32_t channel, std::string_view document, int32_t waitMs, Reply &reply)
{
    Deadline deadline = Deadline::in(effectiveWait(waitMs));
    int32_t err = 0;
    auto s = sessionFor(lLoginID, err);
    if (!s)
        return err;
    if (!name || !*name || document.size() > kMaxPayload)
        return SDK_ERR_INVALID_PARAM;
    Json::Value req = commandJson(command, channel);
    req["Name"] = name;
    int32_t r = s->request(messageId, makeBody(req, document), deadline, reply);
    return r == SDK_OK ? deviceResult(reply.json) : r;
}

int32_t SdkGetConfigJson(int32_t lLoginID, const char *name, int32_t command, int32_t channel,
                         char *buffer, int32_t bufferSize, int32_t *returnedLength, int32_t waitMs)
{
    if (returnedLength)
        *returnedLength = 0;
    if (!buffer || bufferSize <= 0)
        return fail(SDK_ERR_INVALID_PARAM), 0;
    Reply reply;
    int32_t r = jsonRequest(lLoginID, kMsgJsonGet, name, command, channel, {}, waitMs, reply);
    // A device that answers with the document hands it over whatever its "Ret" (109 for a
    // "ProducerInfo" without an OEM ID); the caller judges "Ret".
    if (r != SDK_OK && reply.json.isObject() && reply.json.isMember(name))
        r = SDK_OK;
    if (r != SDK_OK)
        return fail(r), 0;
    // The text needs one more byte for its NUL: a 10-byte text in a 10-byte buffer fails with
    // *returnedLength 10, so the caller needs 11.
    if (reply.text.size() >= std::size_t(bufferSize)) {
        if (returnedLength)
            *returnedLength = int32_t(reply.text.size());
        return fail(SDK_ERR_BUFFER_TOO_SMALL), 0;
    }
    std::memcpy(buffer, reply.text.data(), reply.text.size());
    buffer[reply.text.size()] = '\0';
    if (returnedLength)
        *returnedLength = int32_t(reply.text.size());
    // Returns 1 on success and 0 on failure, unlike the non-JSON config calls.
    return 1;
}

int32_t SdkSetConfigJson(int32_t lLoginID, const char *name, int32_t command, int32_t channel,
                         const char *json, int32_t length, int32_t waitMs)
{
    if (!json || length <= 0)
        return fail(SDK_ERR_INVALID_PARAM);
    Reply reply;
    int32_t r = jsonRequest(lLoginID, kMsgJsonSet, name, command, channel,
                            trimTrailingNuls(json, length), waitMs, reply);
    // Returns 1 on success, otherwise the failing code.
    return r == SDK_OK ? 1 : fail(r);
}

int32_t SdkSetConfigJsonEx(int32_t lLoginID, const char *name, int32_t command, int32_t channel,
                           const char *json, int32_t length, char *reply, int32_t replySize,
                           int32_t waitMs)
{
    // Cleared first, so the caller sees an empty string whenever nothing is copied.
    if (reply && replySize > 0)
        std::memset(reply, 0, std::size_t(replySize));
    if (!json || length <= 0)
        return fail(SDK_ERR_INVALID_PARAM);
    Reply answer;
    int32_t r = jsonRequest(lLoginID, kMsgJsonSet, name, command, channel,
                            trimTrailingNuls(json, length), waitMs, answer);
    // The device's text is copied whatever its "Ret", so the caller can read why a set was
    // refused.
    if (reply && replySize > 0)
        copyText(reply, std::size_t(replySize), answer.text);
    return r == SDK_OK ? 1 : fail(r);
}
