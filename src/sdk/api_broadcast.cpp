// Search and the address change without login.
#include "sdk/broadcast.h"
#include "sdk/protocol.h"
#include "sdk/records.h"
#include "sdk/runtime.h"
#include "sdk/sdk.h"
#include "sdk/session.h"

#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace brevik::sdk;

namespace {
// One generator per thread, seeded once from the OS random device, so concurrent exchanges need no
// lock and each gets its own sequence for telling its answers from others.
uint32_t randomSequence()
{
    thread_local std::mt19937 rng{std::random_device{}()};
    return rng();
}
} // namespace

bool SdkSearchDevices(char *buffer, int32_t bufferSize, int32_t *returnedLength, int32_t waitMs)
{
    if (returnedLength)
        *returnedLength = 0;
    if (!initialized())
        return fail(SDK_ERR_NOT_INITIALIZED), false;
    if (!buffer || bufferSize < 0)
        return fail(SDK_ERR_INVALID_PARAM), false;
    // The buffer alone sets how many devices a search may list.
    const std::size_t capacity = std::size_t(bufferSize) / sizeof(SDK_SEARCH_RECORD);
    // A buffer shorter than one record is not an error: the call returns true with length 0, and
    // nothing is broadcast.
    if (capacity == 0)
        return true;
    Deadline deadline = Deadline::in(effectiveWait(waitMs));
    const uint32_t sequence = randomSequence();
    std::string request = encodeFrame(kMsgSearch, 0, sequence, makeBody(Json::Value(Json::objectValue)));

    std::vector<SDK_SEARCH_RECORD> found;
    std::unordered_set<std::string> seen;
    // Only answers that echo this search's sequence and parse into a record count. Returning false
    // ends the exchange as soon as the buffer's worth of distinct devices is in; otherwise it runs
    // to the deadline.
    bool sent = broadcastExchange(request, deadline, [&](const Frame &f) {
        if (f.header.messageId != replyId(kMsgSearch) || f.header.sequence != sequence)
            return true;
        auto body = parseBody(f.body);
        SDK_SEARCH_RECORD rec;
        if (!body || !fillSearchRecord(body->json, rec))
            return true;
        // The same device reached through two broadcast addresses answers twice.
        if (!seen.emplace(reinterpret_cast<const char *>(&rec), sizeof rec).second)
            return true;
        found.push_back(rec);
        return found.size() < capacity;
    });
    if (!sent)
        return fail(SDK_ERR_NETWORK), false;
    if (!found.empty())
        std::memcpy(buffer, found.data(), found.size() * sizeof(SDK_SEARCH_RECORD));
    // The length is in bytes, not records: three devices give 3 × sizeof(SDK_SEARCH_RECORD).
    if (returnedLength)
        *returnedLength = int32_t(found.size() * sizeof(SDK_SEARCH_RECORD));
    return true;
}

// Only the network block is accepted. The device is picked by the MAC inside the block, and the
// first matching answer decides the result.
int32_t SdkSetConfigWithoutLogin(int32_t command, int32_t mode, const void *data, uint32_t length,
                                 int32_t waitMs)
{
    if (!initialized())
        return fail(SDK_ERR_NOT_INITIALIZED);
    if (command != SDK_CFG_NET)
        return fail(SDK_ERR_NOT_SUPPORTED);
    if (!data || length < sizeof(SDK_NET_CONFIG_BLOCK))
        return fail(SDK_ERR_INVALID_PARAM);
    SDK_NET_CONFIG_BLOCK block;
    std::memcpy(&block, data, sizeof block);
    // strnlen bounds the MAC to its field, so a field filled to the end without a NUL still reads.
    std::string mac(block.net.mac, strnlen(block.net.mac, sizeof block.net.mac));
    if (mac.empty())
        return fail(SDK_ERR_INVALID_PARAM);

    Deadline deadline = Deadline::in(effectiveWait(waitMs));
    const uint32_t sequence = randomSequence();
    Json::Value req(Json::objectValue);
    req["Command"] = command;
    req["Mode"] = mode;
    req["MAC"] = mac;
    // The raw block goes along as the body's bytes; anything in data past sizeof block is not
    // sent.
    std::string_view bytes(static_cast<const char *>(data), sizeof block);
    std::string request = encodeFrame(kMsgNetSetNoLogin, 0, sequence, makeBody(req, bytes));

    // Stays a timeout unless a matching answer arrives before the deadline.
    int32_t result = SDK_ERR_TIMEOUT;
    bool sent = broadcastExchange(request, deadline, [&](const Frame &f) {
        if (f.header.messageId != replyId(kMsgNetSetNoLogin) || f.header.sequence != sequence)
            return true;
        auto body = parseBody(f.body);
        // An answer counts only if it has this request's sequence, the same MAC and an integer
        // "Ret"; answers from other devices that also heard the broadcast are skipped.
        if (!body || jsonString(body->json, "MAC") != mac || !body->json["Ret"].isInt())
            return true;
        result = deviceResult(body->json);
        return false;
    });
    if (!sent)
        return fail(SDK_ERR_NETWORK);
    return result == SDK_OK ? SDK_OK : fail(result);
}
