// One upgrade file (8 MiB unless given) sent to 32 simulated devices at once, against raw
// loopback TCP throughput measured in the same run, and the library's CPU per GB sent
// against a bare sendfile() sender's (the same file to 32 loopback receivers that discard
// it). The library's figure includes each upload's start (connection, request, thread),
// which a larger file spreads thinner.
//   bench_sdk_upload [MIB=8]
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
#include <vector>

namespace {

constexpr int kDevices = 32;

// CPU seconds (user + system) a process has used so far, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

struct Upload {
    std::mutex m;
    std::condition_variable cv;
    int sentDone = 0, finished = 0, succeeded = 0;
};
Upload g_upload;

void callback(int32_t, int32_t, int32_t total, int32_t value, void *)
{
    // Only the reports the main thread waits for wake it: a wake-up per progress report
    // would be counted as the library's CPU.
    std::lock_guard g(g_upload.m);
    if (total > 0 && value == total) {
        ++g_upload.sentDone;
        g_upload.cv.notify_all();
    }
    if (value < 0) {
        ++g_upload.finished;
        g_upload.succeeded += value == -1;
        g_upload.cv.notify_all();
    }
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

    // Every device's upload starts at once from its own thread, as a batch would keep them.
    std::atomic<bool> go{false};
    std::vector<std::thread> starters;
    std::mutex startCpuMutex;
    double startCpu = 0;  // the starting threads' CPU in SdkStartUpgrade
    for (int32_t l : logins)
        starters.emplace_back([&, l] {
            while (!go)
                std::this_thread::yield();
            const double c0 = threadCpuSeconds();
            if (SdkStartUpgrade(l, QFile::encodeName(file), 0, callback, nullptr) <= 0)
                std::fprintf(stderr, "start failed: %d\n", SdkGetLastError());
            const double used = threadCpuSeconds() - c0;
            std::lock_guard g(startCpuMutex);
            startCpu += used;
        });
    const double cpu0 = cpuSeconds();
    const double simCpu0 = processCpuSeconds(sim.processId());
    QElapsedTimer t;
    t.start();
    go = true;
    for (auto &th : starters)
        th.join();
    const double startsDone = double(t.nsecsElapsed()) / 1e9;
    {
        std::unique_lock lk(g_upload.m);
        g_upload.cv.wait_for(lk, std::chrono::seconds(120), [] { return g_upload.sentDone == kDevices; });
    }
    const double wall = double(t.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    const double simCpu = processCpuSeconds(sim.processId()) - simCpu0;
    const double uploadMBs = double(size) * kDevices / (1 << 20) / wall;
    {
        std::unique_lock lk(g_upload.m);
        g_upload.cv.wait_for(lk, std::chrono::seconds(60), [] { return g_upload.finished == kDevices; });
    }

    const double rawAfter = rawLoopback(total, 1);
    const double bareCpu = bareSendfileCpuSeconds(file, kDevices);
    const double gb = double(total) / 1e9;
    const double raw32 = rawLoopback(total, kDevices);
    const double raw = std::max({rawBefore, rawAfter, raw32});
    std::printf("file %.2f MiB x %d devices: all transfers done in %.3f s, %d/%d upgrades succeeded\n",
                double(size) / (1 << 20), kDevices, wall, g_upload.succeeded, kDevices);
    std::printf("starting all uploads took %.3f s\n", startsDone);
    std::printf("aggregate upload      %8.1f MB/s\n", uploadMBs);
    std::printf("raw loopback TCP      %8.1f MB/s (1 stream, before), %.1f MB/s (after), %.1f MB/s (%d streams)\n",
                rawBefore, rawAfter, raw32, kDevices);
    std::printf("upload / best raw     %8.2f (target >= 0.50)\n", uploadMBs / raw);
    std::printf("library process CPU   %8.3f s over %.3f s wall (%.0f%% of one core)\n", cpu, wall, 100.0 * cpu / wall);
    std::printf("CPU per GB sent       %8.3f s library, %.3f s bare sendfile sender (ratio %.2f, target <= 1.50, %s)\n",
                cpu / gb, bareCpu / gb, cpu / bareCpu, cpu <= 1.5 * bareCpu ? "met" : "missed");
    std::printf("upload starts CPU     %8.3f s in the starting threads (%.3f ms per start)\n", startCpu,
                1000.0 * startCpu / kDevices);
    std::printf("simulator CPU         %8.3f s (receiving, saving and checking the files)\n", simCpu);
    std::printf("load average          %s", qPrintable(QString::fromLatin1([] {
                    QFile f("/proc/loadavg");
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?\n");
                }())));
    for (int32_t l : logins)
        SdkLogout(l);
    SdkCleanup();
    return sim.stop() == 0 ? 0 : 1;
}
