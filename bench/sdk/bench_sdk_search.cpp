// One search answered by 256 simulated devices: how many records come back, and how fast.
#include "common/devsimfixture.h"
#include "sdk/sdk.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kDevices = 256;
    QJsonArray devices;
    for (int i = 0; i < kDevices; ++i) {
        QString ip = QString("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
        QJsonObject d = DevSimFixture::device(QString("dev%1").arg(i), ip);
        d["deviceType"] = 1 + i % 5;
        devices.append(d);
    }
    DevSimFixture sim;
    if (!sim.start(devices, 60000)) {
        std::fprintf(stderr, "devsim: %s\n", qPrintable(sim.error()));
        return 1;
    }
    SdkInit(0, 0);
    QByteArray buf(SDK_SEARCH_BUFFER_SIZE, '\0');
    for (int round = 1; round <= 3; ++round) {
        int32_t len = 0;
        QElapsedTimer t;
        t.start();
        bool ok = SdkSearchDevices(buf.data(), buf.size(), &len, 5000);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        int ours = 0;
        for (int off = 0; off < len; off += int(sizeof(SDK_SEARCH_RECORD))) {
            auto *r = reinterpret_cast<const SDK_SEARCH_RECORD *>(buf.constData() + off);
            ours += r->hostIp[0] == 127 && r->hostIp[1] == 1;
        }
        std::printf("search round %d: ok=%d records=%d (simulated devices %d of %d) in %.1f ms (wait 5000 ms, ends early once 256 are in)\n",
                    round, ok, len / int(sizeof(SDK_SEARCH_RECORD)), ours, kDevices, ms);
    }
    SdkCleanup();
    return sim.stop() == 0 ? 0 : 1;
}
