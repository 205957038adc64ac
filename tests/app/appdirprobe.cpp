// Prints where the program would keep its files and find its run-time data, one per line.
#include "core/appdir.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n%s\n", qPrintable(applicationDirectory()), qPrintable(runtimeDataDirectory()));
    return 0;
}
