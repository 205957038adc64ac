// One upgrade file (8 MiB unless given) sent to 32 simulated devices at once, against raw
// loopback TCP throughput measured in the same run, and the library's CPU per GB sent
// against a bare sendfile() sender's (the same file to 32 loopback receivers that discard
// it). The library's figure includes each upload's start (connection, request), which a
// larger file spreads thinner. Like the bare sender's, it counts the library's work only:
// its calls and its threads, not the bench's own threads that start the uploads and wait.
// The machine's load moves CPU figures by a third from run to run, so the library and the
// bare sender are measured in turn, several rounds, and the medians compared.
//   bench_sdk_upload [MIB=8] [ROUNDS=7]
#include "common/cputime.h"
#include "common/rawloopback.h"
#include "common/devsimfixture.h"
#include "common/packagemaker.h"
#include "sdk/sdk.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kDevices = 32;
// A batch starts its devices from this many threads, each taking the next device.
constexpr int kStarters = 8;

// Streams `total` bytes over `streams` loopback connections; MB/s.
double rawLoopback(int64_t total, int streams)
{
    const int64_t each = total / streams;
    return double(each * streams) / (1 << 20) / rawLoopbackSeconds(each, streams);
}

double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds the sending threads of a bare sender use to sendfile() `path` whole over each
// of `streams` loopback connections at once (the receivers' CPU is not counted).
double bareSendfileCpuSeconds(const QString &path, int streams)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    ::listen(listener, streams);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    const QByteArray name = QFile::encodeName(path);
    std::mutex m;
    double senders = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < streams; ++i) {
        threads.emplace_back([listener] {
            const int fd = ::accept(listener, nullptr, nullptr);
            std::vector<char> buf(256 * 1024);
            while (::recv(fd, buf.data(), buf.size(), 0) > 0) {
            }
            ::close(fd);
        });
        threads.emplace_back([&, sa] {
            const double c0 = threadCpuSeconds();
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
            const int file = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(file, &st);
            off_t pos = 0;
            while (pos < st.st_size && ::sendfile(fd, file, &pos, size_t(st.st_size - pos)) > 0) {
            }
            ::close(file);
            ::close(fd);
            const double used = threadCpuSeconds() - c0;
            std::lock_guard g(m);
            senders += used;
        });
    }
    for (auto &th : threads)
        th.join();
    ::close(listener);
    return senders;
}

// Each device's upload leaves the sending phase once: all sent, failed before that, or
// never started. The window ends when every device has.
struct Upload {
    std::mutex m;
    std::condition_variable cv;
    bool sent[kDevices] = {};
    int sentDone = 0, finished = 0, succeeded = 0;

    void leaveSending(int device)
    {
        if (!std::exchange(sent[device], true) && ++sentDone == kDevices)
            cv.notify_all();
    }
    void finish(int device, bool success)
    {
        leaveSending(device);
        succeeded += success;
        if (++finished == kDevices)
            cv.notify_all();
    }
};
Upload g_upload;

void callback(int32_t, int32_t, int32_t total, int32_t value, void *user)
{
    // Only the last report the main thread waits for wakes it: the wake-ups run on the
    // library's threads and would be counted as its CPU.
    const int device = int(reinterpret_cast<intptr_t>(user));
    std::lock_guard g(g_upload.m);
    if (total > 0 && value == total)
        g_upload.leaveSending(device);
    if (value < 0)
        g_upload.finish(device, value == -1);
}

// One batch: every device's upload, started by kStarters threads at once. The window ends
// when the last byte is sent; the round when every device has named its result.
struct RoundFigures {
    double wall = 0, startsDone = 0;
    double cpu = 0;         // the library's: the process's but the bench's threads' own
    double processCpu = 0, benchCpu = 0;
    double startCpu = 0;    // in SdkStartUpgrade
    double simCpu = 0;
    double bareCpu = 0;     // the bare sender's, measured after the round
    int succeeded = 0;
};

RoundFigures uploadRound(const std::vector<int32_t> &logins, const QString &file, qint64 simPid)
{
    {
        std::lock_guard g(g_upload.m);
        std::fill(std::begin(g_upload.sent), std::end(g_upload.sent), false);
        g_upload.sentDone = g_upload.finished = g_upload.succeeded = 0;
    }
    const QByteArray path = QFile::encodeName(file);
    RoundFigures f;
    // The starting threads wait, without spinning, before the measured window opens. Their
    // CPU outside SdkStartUpgrade (waking, taking the next device, ending) is the bench's.
    QElapsedTimer t;
    std::mutex goMutex;
    std::condition_variable goCv;
    int waiting = 0;
    bool go = false;
    std::atomic<int> next{0};
    double starterCpu = 0;  // the starting threads' CPU from their wait to their end
    std::vector<std::thread> starters;
    for (int s = 0; s < kStarters; ++s)
        starters.emplace_back([&] {
            std::unique_lock lk(goMutex);
            const double before = threadCpuSeconds();
            ++waiting;
            goCv.notify_all();
            goCv.wait(lk, [&] { return go; });
            lk.unlock();
            double inCalls = 0;
            for (int i = next++; i < kDevices; i = next++) {
                const double c0 = threadCpuSeconds();
                if (SdkStartUpgrade(logins[std::size_t(i)], path.constData(), 0, callback,
                                    reinterpret_cast<void *>(intptr_t(i))) <= 0) {
                    std::fprintf(stderr, "start failed: %d\n", SdkGetLastError());
                    std::lock_guard g(g_upload.m);
                    g_upload.finish(i, false);
                }
                inCalls += threadCpuSeconds() - c0;
            }
            const double done = double(t.nsecsElapsed()) / 1e9;
            const double all = threadCpuSeconds() - before;
            lk.lock();
            f.startCpu += inCalls;
            starterCpu += all;
            f.startsDone = std::max(f.startsDone, done);
        });
    {
        std::unique_lock lk(goMutex);
        goCv.wait(lk, [&] { return waiting == kStarters; });
    }
    const double cpu0 = ownCpuSeconds();
    const double mainCpu0 = threadCpuSeconds();
    const double simCpu0 = processCpuSeconds(simPid);
    t.start();
    {
        std::lock_guard g(goMutex);
        go = true;
    }
    goCv.notify_all();
    {
        std::unique_lock lk(g_upload.m);
        g_upload.cv.wait_for(lk, std::chrono::seconds(120), [] { return g_upload.sentDone == kDevices; });
    }
    f.wall = double(t.nsecsElapsed()) / 1e9;
    for (auto &th : starters)
        th.join();
    const double mainCpu = threadCpuSeconds() - mainCpu0;
    f.processCpu = ownCpuSeconds() - cpu0;
    f.simCpu = processCpuSeconds(simPid) - simCpu0;
    f.benchCpu = mainCpu + (starterCpu - f.startCpu);
    f.cpu = f.processCpu - f.benchCpu;
    std::unique_lock lk(g_upload.m);
    g_upload.cv.wait_for(lk, std::chrono::seconds(60), [] { return g_upload.finished == kDevices; });
    f.succeeded = g_upload.succeeded;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The simulator rewrites its state files on every upload start; on a disk file system each
    // rename waits for a flush, which would be measured as transport time.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    QJsonArray devices;
    for (int i = 0; i < kDevices; ++i) {
        QJsonObject d = DevSimFixture::device(QString("up%1").arg(i), QString("127.2.0.%1").arg(i + 1));
        d["hardware"] = "HW-BENCH";
        d["burnMs"] = 200;
        // The figure is the transport's: the simulated devices count the bytes but do not
        // write them to disk (the tests check stored files byte for byte).
        d["keepUploads"] = false;
        devices.append(d);
    }
    DevSimFixture sim;
    if (!sim.start(devices, 60000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }
    const int mib = std::clamp(argc > 1 ? std::atoi(argv[1]) : 8, 1, 1024);
    const int roundCount = std::clamp(argc > 2 ? std::atoi(argv[2]) : 7, 1, 100);
    const QString file = sim.scratchPath(QStringLiteral("fw-%1MiB.bin").arg(mib));
    packagemaker::firmware(file, "HW-BENCH", mib * 1024 * 1024 - 4096);
    const int64_t size = QFileInfo(file).size();

    SdkInit(0, 0);
    SdkSetConnectTimeout(3000, 1);
    std::vector<int32_t> logins;
    for (int i = 0; i < kDevices; ++i) {
        int32_t err = 0;
        logins.push_back(SdkLogin(QString("127.2.0.%1").arg(i + 1).toLatin1(), 34567, "admin", "", nullptr, 1, &err));
        if (logins.back() <= 0) {
            std::fprintf(stderr, "login %d failed: %d\n", i, err);
            return 1;
        }
    }

    // Raw loopback first and last, so a busy machine shows up in the figures.
    const int64_t total = size * kDevices;
    const double rawBefore = rawLoopback(total, 1);

    std::vector<RoundFigures> rounds;
    for (int r = 0; r < roundCount; ++r) {
        rounds.push_back(uploadRound(logins, file, sim.processId()));
        rounds.back().bareCpu = bareSendfileCpuSeconds(file, kDevices);
    }
    const double rawAfter = rawLoopback(total, 1);
    const double gb = double(total) / 1e9;
    const double raw32 = rawLoopback(total, kDevices);
    const double raw = std::max({rawBefore, rawAfter, raw32});

    for (std::size_t r = 0; r < rounds.size(); ++r) {
        const RoundFigures &f = rounds[r];
        std::printf("round %zu: library %.3f s per GB, bare sender %.3f s (ratio %.2f); starts %.3f ms each; "
                    "process %.3f s, the bench's threads %.3f s of it; %d/%d upgrades succeeded\n",
                    r + 1, f.cpu / gb, f.bareCpu / gb, f.cpu / f.bareCpu, 1000.0 * f.startCpu / kDevices,
                    f.processCpu, f.benchCpu, f.succeeded, kDevices);
    }
    const auto median = [&rounds](auto figure) {
        std::vector<double> v;
        for (const RoundFigures &f : rounds)
            v.push_back(figure(f));
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const auto range = [&rounds](auto figure) {
        double lo = 1e300, hi = 0;
        for (const RoundFigures &f : rounds) {
            lo = std::min(lo, figure(f));
            hi = std::max(hi, figure(f));
        }
        return std::pair{lo, hi};
    };
    const double wall = median([](const RoundFigures &f) { return f.wall; });
    const double cpu = median([](const RoundFigures &f) { return f.cpu; });
    const double bareCpu = median([](const RoundFigures &f) { return f.bareCpu; });
    const double ratio = median([](const RoundFigures &f) { return f.cpu / f.bareCpu; });
    const auto [ratioLo, ratioHi] = range([](const RoundFigures &f) { return f.cpu / f.bareCpu; });
    const double uploadMBs = double(size) * kDevices / (1 << 20) / wall;
    int succeeded = 0;
    for (const RoundFigures &f : rounds)
        succeeded += f.succeeded;
    std::printf("medians of %d rounds:\n", roundCount);
    std::printf("file %.2f MiB x %d devices: all transfers done in %.3f s, %d/%d upgrades succeeded\n",
                double(size) / (1 << 20), kDevices, wall, succeeded, kDevices * roundCount);
    std::printf("starting all uploads took %.3f s\n", median([](const RoundFigures &f) { return f.startsDone; }));
    std::printf("aggregate upload      %8.1f MB/s\n", uploadMBs);
    std::printf("raw loopback TCP      %8.1f MB/s (1 stream, before), %.1f MB/s (after), %.1f MB/s (%d streams)\n",
                rawBefore, rawAfter, raw32, kDevices);
    std::printf("upload / best raw     %8.2f (target >= 0.50)\n", uploadMBs / raw);
    std::printf("library CPU           %8.3f s over %.3f s wall (%.0f%% of one core)\n", cpu, wall, 100.0 * cpu / wall);
    std::printf("CPU per GB sent       %8.3f s library, %.3f s bare sendfile sender (ratio %.2f, rounds %.2f - %.2f, "
                "target <= 1.50, %s)\n",
                cpu / gb, bareCpu / gb, ratio, ratioLo, ratioHi, ratio <= 1.5 ? "met" : "missed");
    std::printf("upload starts CPU     %8.3f s in SdkStartUpgrade (%.3f ms per start, %d starting threads)\n",
                median([](const RoundFigures &f) { return f.startCpu; }),
                1000.0 * median([](const RoundFigures &f) { return f.startCpu; }) / kDevices, kStarters);
    std::printf("simulator CPU         %8.3f s (receiving, saving and checking the files)\n",
                median([](const RoundFigures &f) { return f.simCpu; }));
    std::printf("load average          %s", qPrintable(QString::fromLatin1([] {
                    QFile f("/proc/loadavg");
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                }())));
    for (int32_t l : logins)
        SdkLogout(l);
    SdkCleanup();
    return sim.stop() == 0 ? 0 : 1;
}
