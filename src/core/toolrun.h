// Running an outside tool (mksquashfs, say) to its end from any thread: no shell, standard
// input from /dev/null, standard output and error merged, a bound on its time and on the
// output kept.
//
// Started with posix_spawn, not QProcess: QProcess starts its child with a vfork-style
// clone whose child runs Qt code in the parent's memory before exec. ThreadSanitizer hooks
// that clone and applies its fork-child handling to the parent itself: the whole program is
// taken for a child of a multi-threaded fork, and hand-overs that follow (a join, a mutex)
// are reported as races. posix_spawn's child runs inside the C library only.
// Thread contract: runTool may be called from any thread, several at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ToolRun {
    bool started = false;    // the program was executed; otherwise `error` says why
    bool finished = false;   // ended by itself within the time (else it was killed)
    bool exitedNormally = false;
    int exitCode = -1;       // when exitedNormally
    QByteArray output;       // the last bytes it wrote to standard output and error
    QString error;

    bool succeeded() const { return started && finished && exitedNormally && exitCode == 0; }
};

// Runs `program` (a path, not looked up in PATH) in a process group of its own with
// `arguments` and waits for its end, killing the whole group after `timeoutMs` (negative: no
// limit). Of its output only the last
// `keptOutputBytes` are kept, however much it writes.
ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs, int keptOutputBytes = 4096);
