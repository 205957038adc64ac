// Test helper: appends factory records like a provisioning run, and prints
// "written <serial>" for each one only after writeLogRecord reported it on disk.
//   recordwriter APPDIR FIRST COUNT
#include "oem/factorylog.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString appDir = QString::fromLocal8Bit(argv[1]);
    const int first = atoi(argv[2]);
    const int count = atoi(argv[3]);
    for (int n = first; n < first + count; ++n) {
        const QString serial = QStringLiteral("SN%1").arg(n, 6, 10, QLatin1Char('0'));
        QString error;
        if (!writeLogRecordAt(serial, QString::asprintf("02:00:00:%02x:%02x:%02x", (n >> 16) & 255, (n >> 8) & 255, n & 255),
                              QStringLiteral("JUNO"), appDir, QStringLiteral("AABBCCDDEEFF"),
                              QDateTime::currentDateTime(), &error)) {
            std::fprintf(stderr, "recordwriter: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("written %s\n", qPrintable(serial));
        std::fflush(stdout);
    }
    return 0;
}
