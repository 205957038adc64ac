// Uploads 200 factory records to recordserver on loopback twice in one run: with TLS
// session resumption between the records (as the program does) and with a full handshake
// per record. Prints both rates, their ratio and the CPU per record of each side.
//   bench_record_upload [RECORDS] [CONNECTIONS]   (records on their way at once; default 4)
#include "oem/factorylog.h"
#include "oem/recorduploader.h"
#include "common/recordqueue.h"
#include "records/recordserverfixture.h"
#include "common/cputime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Holds one upload pass. Client CPU is this whole process's user plus system time; server CPU
// comes from /proc and stays 0 when the file cannot be read.
struct Pass {
    double seconds = 0;
    double clientCpu = 0;  // seconds
    double serverCpu = 0;
    UploadOutcome outcome;
};

Pass uploadOnce(const RecordServerFixture &server, int records, int connections, bool resume)
{
    QTemporaryDir app;
    // Each pass gets a fresh app directory, and the process environment is set before the uploader
    // is built. The second pass overrides the first pass's value.
    qputenv("BREVIK_APP_DIR", QFile::encodeName(app.path()));
    // Both passes queue the same records, numbered from 0.
    recordqueue::writeQueue(app.path(), recordqueue::numbered(0, records));
    UploadOptions o;
    o.appDir = app.path();
    o.host = server.host();
    o.port = server.port();
    o.caFile = server.caFile();
    // This flag is the only option that differs between the two passes.
    o.resumeSessions = resume;
    o.connections = connections;
    o.pcMac = recordqueue::kPcMac;
    o.pcMacGiven = true;
    RecordUploader uploader(o);
    // The CPU readings bracket only uploadRecords. Writing the queue and building the uploader
    // fall outside the timing.
    const double clientBefore = ownCpuSeconds();
    const double serverBefore = processCpuSeconds(server.processId());
    QElapsedTimer t;
    t.start();
    Pass p;
    p.outcome = uploader.uploadRecords();
    p.seconds = double(t.nsecsElapsed()) / 1e9;
    p.clientCpu = ownCpuSeconds() - clientBefore;
    p.serverCpu = processCpuSeconds(server.processId()) - serverBefore;
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 200;
    const int connections = argc > 2 ? std::atoi(argv[2]) : UploadOptions().connections;
    if (records < 1 || connections < 1) {
        std::fprintf(stderr, "usage: bench_record_upload [RECORDS] [CONNECTIONS]\n");
        return 2;
    }
    RecordServerFixture server;
    if (!server.start(QStringLiteral("127.0.124.1"), QStringLiteral("accept"))) {
        std::fprintf(stderr, "bench_record_upload: %s\n", qPrintable(server.error()));
        return 1;
    }
    // Both passes run against the same server process, which keeps running between them.
    const Pass resumed = uploadOnce(server, records, connections, true);
    const Pass full = uploadOnce(server, records, connections, false);
    // If either pass had fewer records accepted than queued, the bench exits 1 before printing
    // anything.
    for (const Pass *p : {&resumed, &full})
        if (p->outcome.uploaded != records) {
            std::fprintf(stderr, "bench_record_upload: only %d of %d records accepted\n", p->outcome.uploaded, records);
            return 1;
        }
    // For example, 200 records in 2.0 s give 100 records/s. Against a full-handshake pass of 4.0 s
    // (50 records/s), the ratio is 2.00.
    const double resumedRate = records / resumed.seconds;
    const double fullRate = records / full.seconds;
    std::printf("records per pass:        %d (one connection each, %d at once, loopback, P-256 certificate)\n",
                records, connections);
    std::printf("session resumption:      %8.1f records/s  (%.3f s; %d full + %d resumed handshakes)\n", resumedRate,
                resumed.seconds, resumed.outcome.fullHandshakes, resumed.outcome.resumedHandshakes);
    std::printf("full handshakes:         %8.1f records/s  (%.3f s; %d full handshakes)\n", fullRate, full.seconds,
                full.outcome.fullHandshakes);
    std::printf("ratio resumed/full:      %8.2f\n", resumedRate / fullRate);
    // CPU per record in milliseconds: 0.4 s of client CPU over 200 records prints 2.000 ms.
    for (const auto &[name, p] : {std::pair{"resumed", &resumed}, std::pair{"full", &full}})
        std::printf("CPU per record, %-7s  client %.3f ms, server %.3f ms\n", name, 1000 * p->clientCpu / records,
                    1000 * p->serverCpu / records);
    return 0;
}
