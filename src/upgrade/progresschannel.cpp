#include "upgrade/progresschannel.h"

#include "device/devicestore.h"
#include "sdk/frame.h"
#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QDebug>

#include <json/json.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[maybe_unused]] const char *const kForTranslation[] = {
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Progress:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "connect Failed:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "select Failed:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "recv Error:"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Success"),
    QT_TRANSLATE_NOOP("UpgradeWidget", "Upgrade Fail"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Progress:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "connect Failed:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "select Failed:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "recv Error:"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Success"),
    QT_TRANSLATE_NOOP("UpgradeLogoWidget", "Upgrade Fail"),
};

using brevik::sdk::kFrameHead;
using brevik::sdk::kMsgUpgradeProgress;
using brevik::sdk::kOffsetBodyLength;
using brevik::sdk::kOffsetMessageId;
using brevik::sdk::kProgressFailure;
using brevik::sdk::kProgressPort;
using brevik::sdk::kProgressSuccess;
constexpr int kHeaderSize = int(brevik::sdk::kFrameHeaderSize);
constexpr uint8_t kUnfilled = 0xFE;  // what the receive buffer is filled with beforehand

constexpr int kPollLimitMs = 10000;
// The poll is cut into slices so the owner's abort and the finished flag are seen quickly.
constexpr int kPollSliceMs = 200;
constexpr int kConnectAttempts = 3;
constexpr int kConnectWaitMs = 3000;
constexpr int kSelectFailurePauseMs = 100;
constexpr int kReleasePauseMs = 2000;

uint16_t readU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t readI32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)); }

void abortableSleep(RowChannel &channel, int ms)
{
    for (int waited = 0; waited < ms && !channel.abort; waited += 50)
        ::usleep(50 * 1000);
}

// Connects with a bounded wait so an unreachable address cannot hold the thread.
int connectWithin(int fd, const sockaddr_in &addr, int waitMs)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd pfd{fd, POLLOUT, 0};
            const int n = ::poll(&pfd, 1, waitMs);
            if (n <= 0) {
                err = n == 0 ? ETIMEDOUT : errno;
            } else {
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return err;
}

} // namespace

void RowChannel::writeStatus(DeviceStore &store, int column, const QString &text, bool isEnd)
{
    std::lock_guard lock(m_statusMutex);
    if (m_endWritten && !isEnd)
        return;
    m_endWritten = m_endWritten || isEnd;
    store.setCellText(row, column, text);
}

int parseUpgradeProcess(const char *text)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const size_t len = std::strlen(text);
    if (!reader->parse(text, text + len, &root, &errors) || root.isNull() || !root.isObject())
        return -1;
    const Json::Value &type = root["Type"];
    const Json::Value &name = root["Name"];
    const std::string typeText = type.isString() ? type.asString() : std::string();
    const std::string nameText = name.isString() ? name.asString() : std::string();
    if (nameText != "OPSystemUpgrade" || typeText != "UpgradeProcess")
        return -1;
    const Json::Value &ret = root["Ret"];
    if (ret.isNull())
        return 0;
    if (ret.isInt())
        return ret.asInt();
    return -1;
}

ProgressScan scanProgressBuffer(const uint8_t *buffer, int received)
{
    ProgressScan scan;
    int p = 0;
    while (p < kProgressReceiveSize) {
        const uint8_t b = buffer[p];
        if (b == kUnfilled)
            break;
        if (b != kFrameHead || p + kHeaderSize > received) {
            ++p;
            continue;
        }
        const uint16_t id = readU16(buffer + p + kOffsetMessageId);
        const int32_t bodyLength = readI32(buffer + p + kOffsetBodyLength);
        const bool sane = bodyLength >= 0 && bodyLength <= received - p - kHeaderSize;
        if (!sane) {
            ++p;
            continue;
        }
        if (id == kMsgUpgradeProgress) {
            const std::string body(reinterpret_cast<const char *>(buffer + p + kHeaderSize), size_t(bodyLength));
            const int v = parseUpgradeProcess(body.c_str());
            if (v >= 0 && v <= 100) {
                scan.percents.push_back(v);
            } else if (v == kProgressSuccess) {
                scan.result = 1;
                break;
            } else if (v == kProgressFailure) {
                scan.result = -1;
                break;
            }
        }
        p += kHeaderSize + bodyLength;
    }
    return scan;
}

void runProgressChannel(const ProgressChannelContext &ctx, RowChannel &channel)
{
    const int r = channel.row;
    const auto translated = [&](const char *text) { return QCoreApplication::translate(ctx.context, text); };
    const auto status = [&](const QString &text) { ctx.store->setCellText(r, ctx.statusColumn, text); };
    qDebug().noquote() << QStringLiteral("RecvProcressThread start:%1").arg(r);
    const auto end = [&] { qDebug().noquote() << QStringLiteral("RecvProcressThread end:%1").arg(r); };

    while (!channel.event.waitFor(std::chrono::milliseconds(kPollSliceMs))) {
        if (channel.abort)
            return end();
    }
    channel.event.reset();

    if (channel.finished) {
        const int32_t pending = channel.pendingHandle.exchange(0);
        if (pending != 0) {
            abortableSleep(channel, kReleasePauseMs);
            SdkReleaseUpgrade(pending);
            qDebug().noquote() << QStringLiteral("Release Upgrade Handle:%1").arg(r);
        }
        return end();
    }

    DEV_INFO dev;
    if (!ctx.store->getDevInfo(r, 0, &dev) || dev.port == 0)
        return end();
    const int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0)
        return end();

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kProgressPort);
    dev.ip[sizeof dev.ip - 1] = '\0';
    addr.sin_addr.s_addr = ::inet_addr(dev.ip);
    int connectError = 0;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        connectError = connectWithin(fd, addr, kConnectWaitMs);
        if (connectError == 0 || channel.abort)
            break;
    }
    if (connectError != 0)
        status(translated("connect Failed:") + QString::number(connectError));
    // Without a connection there is nothing to poll: the row ends through the callback.
    bool socketOpen = connectError == 0;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);

    int result = 0;
    while (!channel.finished && !channel.abort) {
        if (!socketOpen) {
            channel.event.waitFor(std::chrono::milliseconds(kPollSliceMs));
            continue;
        }
        pollfd pfd{fd, POLLIN, 0};
        int ready = 0;
        for (int waited = 0; waited < kPollLimitMs && !channel.finished && !channel.abort; waited += kPollSliceMs) {
            ready = ::poll(&pfd, 1, kPollSliceMs);
            if (ready != 0)
                break;
        }
        if (ready < 0) {
            const int err = errno;
            ::usleep(kSelectFailurePauseMs * 1000);
            status(translated("select Failed:") + QString::number(err));
            break;
        }
        if (ready == 0)
            continue;

        std::vector<uint8_t> buffer(kProgressReceiveSize + 1, kUnfilled);
        const ssize_t n = ::recv(fd, buffer.data(), kProgressReceiveSize, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            status(translated("recv Error:") + QString::number(errno));
            // A reset connection delivers nothing more; keep waiting for the callback.
            socketOpen = false;
            continue;
        }
        if (n == 0) {
            socketOpen = false;  // the device closed the channel; its end comes through the callback
            continue;
        }
        const ProgressScan scan = scanProgressBuffer(buffer.data(), int(n));
        for (int v : scan.percents)
            channel.writeStatus(*ctx.store, ctx.statusColumn, QStringLiteral("%1 %2").arg(translated("Upgrade Progress:")).arg(v), false);
        result = scan.result;
        if (result != 0) {
            if (dev.loginId > 0)
                SdkLogout(dev.loginId);
            ctx.store->clearLoginId(r);
            channel.writeStatus(*ctx.store, ctx.statusColumn, translated(result == 1 ? "Upgrade Success" : "Upgrade Fail"), true);
            if (ctx.deviceReportedEnd)
                ctx.deviceReportedEnd(result == 1);
            break;
        }
    }
    ::close(fd);
    end();
}
