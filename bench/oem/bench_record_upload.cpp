// Uploads 200 factory records to recordserver on loopback twice in one run: with TLS
// session resumption between the records (as the program does) and with a full handshake
// per record. Prints both rates and their ratio.
//   bench_record_upload [RECORDS]
#include "oem/factorylog.h"
#include "oem/recorduploader.h"
#include "common/recordqueue.h"
#include "records/recordserverfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Pass {
    double seconds = 0;
    UploadOutcome outcome;
};

Pass uploadOnce(const RecordServerFixture &server, int records, bool resume)
{
    QTemporaryDir app;
    qputenv("BREVIK_APP_DIR", QFile::encodeName(app.path()));
    recordqueue::writeQueue(app.path(), recordqueue::numbered(0, records));
    UploadOptions o;
    o.appDir = app.path();
    o.host = server.host();
    o.port = server.port();
    o.caFile = server.caFile();
    o.resumeSessions = resume;
    o.pcMac = recordqueue::kPcMac;
    o.pcMacGiven = true;
    RecordUploader uploader(o);
    QElapsedTimer t;
    t.start();
    Pass p;
    p.outcome = uploader.uploadRecords();
    p.seconds = double(t.nsecsElapsed()) / 1e9;
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 200;
    if (records < 1) {
        std::fprintf(stderr, "usage: bench_record_upload [RECORDS]\n");
        return 2;
    }
    RecordServerFixture server;
    if (!server.start(QStringLiteral("127.0.124.1"), QStringLiteral("accept"))) {
        std::fprintf(stderr, "bench_record_upload: %s\n", qPrintable(server.error()));
        return 1;
    }
    const Pass resumed = uploadOnce(server, records, true);
    const Pass full = uploadOnce(server, records, false);
    for (const Pass *p : {&resumed, &full})
        if (p->outcome.uploaded != records) {
            std::fprintf(stderr, "bench_record_upload: only %d of %d records accepted\n", p->outcome.uploaded, records);
            return 1;
        }
    const double resumedRate = records / resumed.seconds;
    const double fullRate = records / full.seconds;
    std::printf("records per pass:        %d (one connection each, loopback, P-256 certificate)\n", records);
    std::printf("session resumption:      %8.1f records/s  (%.3f s; %d full + %d resumed handshakes)\n", resumedRate,
                resumed.seconds, resumed.outcome.fullHandshakes, resumed.outcome.resumedHandshakes);
    std::printf("full handshakes:         %8.1f records/s  (%.3f s; %d full handshakes)\n", fullRate, full.seconds,
                full.outcome.fullHandshakes);
    std::printf("ratio resumed/full:      %8.2f\n", resumedRate / fullRate);
    return 0;
}
