#include "upgrade/progresschannel.h"

#include "device/devicestore.h"
#include "sdk/frame.h"
#include "sdk/sdk.h"

#include <QDebug>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

RowChannel::RowChannel(int r)
    : row(r)
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void RowChannel::wake()
{
    // Without a wake descriptor the thread still sees the flags after its current wait.
    if (m_wake.valid()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake.get(), &one, sizeof one);
    }
}

void RowChannel::finish()
{
    m_finished = true;
    wake();
}

void RowChannel::abort()
{
    m_abort = true;
    m_aborted.set();
    event.set();
    wake();
}

void RowChannel::write(const RowEvent &e, const std::function<void(const RowEvent &)> &sink)
{
    std::lock_guard lock(m_statusMutex);
    if (m_endWritten && !e.isEnd())
        return;
    m_endWritten = m_endWritten || e.isEnd();
    sink(e);
}

namespace {

using brevik::sdk::kProgressPort;
constexpr uint8_t kUnfilled = 0xFE;  // what the receive buffer is filled with beforehand

constexpr int kPollLimitMs = 10000;
constexpr int kConnectAttempts = 3;
constexpr int kConnectWaitMs = 3000;
constexpr int kSelectFailurePauseMs = 100;
constexpr int kReleasePauseMs = 2000;

using brevik::sdk::Deadline;
using brevik::sdk::Fd;
using brevik::sdk::IoResult;

struct ChannelRun {
    const ProgressChannelContext &ctx;
    RowChannel &channel;

    // Through the row's guard: a failure of this thread arriving after the row's end (the
    // callback's "Upgrade Success", say) must not replace it.
    void report(RowEvent::Kind kind, int value) const { channel.write(RowEvent::phase(channel.row, kind, value), ctx.report); }

    bool waitForDevicePhase() const;
    Fd connectToDevice(const DEV_INFO &dev) const;
    void pump(Fd fd, const DEV_INFO &dev) const;
};

// Until the device starts burning or the upgrade ends. False when there is nothing to
// follow: the upgrade failed or never started (a pending handle is released here), or the
// owner went away.
bool ChannelRun::waitForDevicePhase() const
{
    channel.event.wait();
    channel.event.reset();
    if (channel.aborted())
        return false;
    if (!channel.finished())
        return true;
    const int32_t pending = channel.pendingHandle.exchange(0);
    if (pending != 0) {
        channel.pauseUnlessAborted(kReleasePauseMs);
        SdkReleaseUpgrade(pending);
        qDebug().noquote() << QStringLiteral("Release Upgrade Handle:%1").arg(channel.row);
    }
    return false;
}

// The device's progress port, a few attempts each on a fresh socket. Without a connection
// the row shows why and still ends through the upgrade callback.
Fd ChannelRun::connectToDevice(const DEV_INFO &dev) const
{
    Fd fd;
    uint32_t ip = 0;
    int error = EINVAL;
    if (brevik::sdk::parseIpv4(dev.ip, ip)) {
        for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
            if (brevik::sdk::connectTcp(ip, kProgressPort, kConnectWaitMs, 1, fd, &error) == IoResult::Ok
                || channel.aborted())
                break;
        }
    }
    if (!fd.valid())
        report(RowEvent::Kind::ChannelConnectFailed, error);
    return fd;
}

// Shows the device's percentages until it names the outcome, the SDK reports the end or
// the owner goes away.
void ChannelRun::pump(Fd fd, const DEV_INFO &dev) const
{
    const int r = channel.row;
    while (!channel.finished() && !channel.aborted()) {
        bool woken = false;
        const IoResult ready = brevik::sdk::waitFor(fd.get(), POLLIN, Deadline::in(kPollLimitMs), channel.wakeFd(), woken);
        if (ready == IoResult::Error) {
            const int err = errno;
            channel.pauseUnlessAborted(kSelectFailurePauseMs);
            report(RowEvent::Kind::ChannelWaitFailed, err);
            return;
        }
        if (ready != IoResult::Ok || woken)
            continue;

        std::vector<uint8_t> buffer(kProgressReceiveSize + 1, kUnfilled);
        const ssize_t n = ::recv(fd.get(), buffer.data(), kProgressReceiveSize, MSG_DONTWAIT);
        if (n < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR)
                continue;
            report(RowEvent::Kind::ChannelReceiveFailed, err);
            // A reset connection delivers nothing more; keep waiting for the callback.
            fd.reset();
            continue;
        }
        if (n == 0) {
            fd.reset();  // the device closed the channel; its end comes through the callback
            continue;
        }
        const ProgressScan scan = scanProgressBuffer(buffer.data(), int(n));
        for (int v : scan.percents)
            channel.write(RowEvent::phase(r, RowEvent::Kind::Burning, v), ctx.report);
        if (scan.result != 0) {
            if (dev.loginId > 0)
                SdkLogout(dev.loginId);
            ctx.store->clearLoginId(r, ctx.generation);
            channel.write(RowEvent::end(r, scan.result == 1 ? RowEvent::Outcome::Success : RowEvent::Outcome::Failure),
                          ctx.report);
            if (ctx.deviceReportedEnd)
                ctx.deviceReportedEnd(scan.result == 1);
            return;
        }
    }
}

} // namespace

void runProgressChannel(const ProgressChannelContext &ctx, RowChannel &channel)
{
    const int r = channel.row;
    qDebug().noquote() << QStringLiteral("RecvProcressThread start:%1").arg(r);
    const ChannelRun run{ctx, channel};
    DEV_INFO dev;
    if (run.waitForDevicePhase() && ctx.store->getDevInfo(r, 0, &dev, ctx.generation) && dev.port != 0) {
        dev.ip[sizeof dev.ip - 1] = '\0';
        run.pump(run.connectToDevice(dev), dev);
    }
    qDebug().noquote() << QStringLiteral("RecvProcressThread end:%1").arg(r);
}
