/*
 * Turns a typed host into a login address without waiting past a bound, then logs in and reads the
 * device's network settings. The lookup runs on a detached thread that shares one Lookup with the
 * caller through a shared pointer.
 */
#include "device/devicelogin.h"

#include "sdk/sdk.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// How long SdkGetConfig may take for the network settings after a successful login.
constexpr int kNetSettingsWaitMs = 3000;

// Shared by the caller and the lookup thread, which may outlive the caller's wait.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string address;
};

std::string firstIpv4Address(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Only IPv4 answers are asked for, and the first of them is used; any failure gives an empty
    // text.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    std::string address;
    char text[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        address = text;
    freeaddrinfo(found);
    return address;
}

} // namespace

QString resolveLoginHost(const QString &host, int waitMs)
{
    static const QRegularExpression dottedDecimal(QRegularExpression::anchoredPattern(dottedDecimalPattern()));
    if (dottedDecimal.match(host).hasMatch()) {
        QStringList parts;
        for (const QString &part : host.split(QLatin1Char('.')))
            parts << QString::number(part.toInt());
        return parts.join(QLatin1Char('.'));
    }
    if (host.isEmpty())
        return host;

    // The thread holds its own reference, so the Lookup stays alive when the wait below gives up
    // and the caller returns first.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name = host.toStdString()] {
        std::string address = firstIpv4Address(name);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->address = std::move(address);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(lookup->mutex);
    // The predicate covers spurious wake-ups and a notify that came before the wait began.
    lookup->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return lookup->finished; });
    if (!lookup->finished || lookup->address.empty())
        return host;
    return QString::fromStdString(lookup->address);
}

bool loginTypedDevice(const TypedLogin &typed, DEV_INFO &dev, int32_t *error)
{
    copyField(dev.ip, resolveLoginHost(typed.host).toLocal8Bit().constData());
    copyField(dev.userName, typed.userName.toLocal8Bit().constData());
    copyField(dev.password, typed.password.toLocal8Bit().constData());
    dev.port = typed.port;

    int32_t code = 0;
    const int32_t loginId =
        SdkLogin(dev.ip, uint16_t(dev.port), dev.userName, dev.password, &dev.deviceInfo, 1, &code);
    // On failure dev.loginId keeps whatever it held, while the address, credentials and port stay
    // overwritten.
    if (loginId < 1) {
        if (error)
            *error = code;
        return false;
    }
    dev.loginId = loginId;
    uint32_t length = 0;
    SdkGetConfig(loginId, SDK_CFG_NET, -1, &dev.netConfig.net, sizeof dev.netConfig.net, &length,
                 kNetSettingsWaitMs);
    return true;
}
