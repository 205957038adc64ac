// recordserver: the factory-record server for tests and demos, over HTTPS.
//
//   recordserver --listen 127.0.120.1 --port 0 --cert server.pem --key server.key
//                --records records.jsonl [--requests requests.jsonl] [--mode MODE] [--every N]
//                [--after N] [--count N] [--host-name NAME] [--max-tls 1.0|1.1|1.2|1.3] [--exit-with-parent]
//
// Prints "recordserver ready PORT" once it listens. Each connection carries one request,
// checked byte for byte; accepted records are appended to the records file as JSON lines,
// and with --requests every request is logged with its answer. Modes (faults):
//   accept        answer {"ret":200} to every valid request (default)
//   refuse-every  answer {"ret":500} to every N-th valid request (--every N)
//   ret-text      answer "ret" as the text "200"
//   headers-only  send the HTTP headers first and the JSON later, as a second chunk
//   close         close the connection without answering
//   silent        never answer; keep the connection open until the client leaves
//   no-tls        close each connection before the TLS handshake
// With --after N the first N connections are served as in accept mode, then the fault
// begins; with --count N it lasts N connections, then accept mode again. --max-tls 1.0 or 1.1 offers that version alone, with the security level lowered
// so that only the client can refuse it.
// For a certificate made out to another host, start it with that certificate.
#include "requestcheck.h"

#include "oem/factorylog.h"
#include "oem/tlschannel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace recordserver;
using brevik::sdk::Deadline;

enum class Mode { Accept, RefuseEvery, RetText, HeadersOnly, Close, Silent, NoTls };

struct Config {
    Mode mode = Mode::Accept;
    int every = 2;
    long after = 0;
    long count = 0;  // connections the fault lasts; 0: to the end
    QByteArray expectedHost;  // host:port of the Host line
    CheckCodeParams params;
};

Config g_config;
std::atomic<long> g_validCount{0};
constexpr int kMaxConnections = 256;
constexpr int kIoTimeoutMs = 10000;

// The records and requests files, opened once: a connection appends its line in one write.
struct LineFile {
    int fd = -1;
    QString path;

    bool open(const QString &name)
    {
        path = name;
        fd = name.isEmpty() ? -1
                            : ::open(QFile::encodeName(name).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        return name.isEmpty() || fd >= 0;
    }

    // Written for the tests that read it as soon as the answer arrives; not synced, so a
    // benchmark measures the transport.
    void append(const QJsonObject &object) const
    {
        if (fd < 0)
            return;
        const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        qsizetype done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                std::fprintf(stderr, "recordserver: cannot write %s\n", qPrintable(path));
                return;
            }
            done += n;
        }
    }
};
LineFile g_recordsFile;
LineFile g_requestsFile;

// Connections are decided (fault modes, counts, the files) in the order they were accepted,
// whatever order their requests arrive in: a client with several connections open at once
// meets the same server as one that sends them one after another.
class DecisionTurns {
public:
    void wait(long turn)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_next == turn; });
    }
    void done()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_next;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_next = 0;
};
DecisionTurns g_turns;

// Holds a connection's turn from the moment it is taken until the end of its scope; a
// connection that ends before its decision still takes its turn, so none waits for it.
class Turn {
public:
    explicit Turn(long number) : m_number(number) {}
    ~Turn() { release(); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    void take()
    {
        if (!m_taken) {
            g_turns.wait(m_number);
            m_taken = true;
        }
    }
    void release()
    {
        if (!m_released) {
            take();
            g_turns.done();
            m_released = true;
        }
    }

private:
    long m_number;
    bool m_taken = false;
    bool m_released = false;
};

QJsonObject recordObject(const QList<QByteArray> &fields)
{
    static const char *const kKeys[] = {"serialNumber", "devMac", "oemId", "burnTime", "pcMac", "checkCode"};
    QJsonObject o;
    for (int i = 0; i < 6 && i < fields.size(); ++i)
        o.insert(QLatin1String(kKeys[i]), QString::fromUtf8(fields[i]));
    return o;
}

bool writeAll(TlsChannel &channel, const QByteArray &data)
{
    bool timedOut = false;
    return data.isEmpty() || channel.run(Deadline::in(kIoTimeoutMs), [&] {
        return SSL_write(channel.ssl(), data.constData(), int(data.size()));
    }, &timedOut) == int(data.size());
}

QByteArray httpHeaders(int bodyLength)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: " +
           QByteArray::number(bodyLength) + "\r\nConnection: close\r\n\r\n";
}

// Waits until the client closes or sends something more; bounded by the client's patience.
void waitForClientToLeave(int fd)
{
    char sink[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            return;
        if (::recv(fd, sink, sizeof sink, 0) <= 0)
            return;
    }
}

// A bounded close_notify, sent with whatever is still queued.
void closeChannel(TlsChannel &channel)
{
    tlsClearErrors();
    SSL_shutdown(channel.ssl());
    channel.flush(Deadline::in(kIoTimeoutMs));
}

void serve(SSL_CTX *ctx, int fd, long number)
{
    Turn turn(number);
    const bool faulty = number >= g_config.after && (g_config.count == 0 || number < g_config.after + g_config.count);
    const Mode mode = faulty ? g_config.mode : Mode::Accept;
    if (mode == Mode::NoTls) {
        ::close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    TlsChannel channel;
    bool timedOut = false;
    if (!channel.open(ctx, fd) ||
        channel.run(Deadline::in(kIoTimeoutMs), [&] { return SSL_accept(channel.ssl()); }, &timedOut) != 1) {
        channel.flush(Deadline::in(kIoTimeoutMs));  // the alert, if any
        tlsClearErrors();
        return;
    }
    SSL *ssl = channel.ssl();
    const bool resumed = SSL_session_reused(ssl) == 1;
    QByteArray request;
    RequestCheck check;
    char buffer[4096];
    const Deadline requestDeadline = Deadline::in(kIoTimeoutMs);
    for (;;) {
        check = checkRequest(request, g_config.expectedHost, g_config.params);
        if (check.status != RequestStatus::Incomplete)
            break;
        const int n = channel.run(requestDeadline, [&] { return SSL_read(ssl, buffer, sizeof buffer); }, &timedOut);
        if (n <= 0)
            break;
        request.append(buffer, n);
    }
    turn.take();
    QJsonObject logged = recordObject(check.fields);
    logged.insert(QStringLiteral("resumed"), resumed);
    logged.insert(QStringLiteral("tls"), QString::fromLatin1(SSL_get_version(ssl)));
    if (check.status == RequestStatus::Incomplete) {
        logged.insert(QStringLiteral("answer"), QStringLiteral("incomplete"));
        g_requestsFile.append(logged);
        return;
    }
    int ret = 200;
    QByteArray reason = check.reason;
    switch (check.status) {
    case RequestStatus::Valid:
        if (mode == Mode::RefuseEvery && (g_validCount.fetch_add(1) + 1) % g_config.every == 0) {
            ret = 500;
            reason = "refused (fault mode)";
        }
        break;
    case RequestStatus::BadCheckCode: ret = 403; reason = "check code"; break;
    case RequestStatus::TooLarge: ret = 413; reason = "too large"; break;
    default: ret = 400; break;
    }
    const bool answers = mode != Mode::Close && mode != Mode::Silent;
    if (ret == 200 && answers) {
        QJsonObject record = recordObject(check.fields);
        record.insert(QStringLiteral("received"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        g_recordsFile.append(record);
    }
    logged.insert(QStringLiteral("answer"),
                  answers ? QJsonValue(ret) : QJsonValue(mode == Mode::Close ? "closed" : "silent"));
    if (!reason.isEmpty())
        logged.insert(QStringLiteral("reason"), QString::fromUtf8(reason));
    g_requestsFile.append(logged);
    turn.release();

    const QByteArray json = mode == Mode::RetText && ret == 200
                                ? QByteArray("{\"msg\":\"ok\",\"ret\":\"200\"}")
                                : "{\"msg\":\"" + QByteArray(ret == 200 ? "ok" : "refused") + "\",\"ret\":" +
                                      QByteArray::number(ret) + "}";
    switch (mode) {
    case Mode::Close:
        break;
    case Mode::Silent:
        waitForClientToLeave(fd);
        break;
    case Mode::HeadersOnly:
        // Two TLS records in two sends: the client's one read sees the headers alone.
        if (writeAll(channel, httpHeaders(int(json.size()))) && channel.flush(Deadline::in(kIoTimeoutMs))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            writeAll(channel, json);
        }
        closeChannel(channel);
        break;
    default:
        writeAll(channel, httpHeaders(int(json.size())) + json);
        closeChannel(channel);
        break;
    }
    tlsClearErrors();
}

// Connection threads take turns at accept() and stay for the next connection; one more
// starts whenever none is left waiting there, up to the connection limit.
class ConnectionThreads {
public:
    ConnectionThreads(SSL_CTX *ctx, int listener) : m_ctx(ctx), m_listener(listener) {}

    void start()
    {
        std::lock_guard lock(m_mutex);
        startOne();
    }

private:
    void startOne()
    {
        ++m_threads;
        ++m_waiting;
        std::thread([this] { work(); }).detach();
    }

    void work()
    {
        for (;;) {
            int fd = -1;
            long number = 0;
            {
                std::lock_guard lock(m_acceptMutex);
                fd = acceptOne();
                number = m_accepted++;
            }
            {
                std::lock_guard lock(m_mutex);
                if (--m_waiting == 0 && m_threads < kMaxConnections)
                    startOne();
            }
            serve(m_ctx, fd, number);
            std::lock_guard lock(m_mutex);
            ++m_waiting;
        }
    }

    int acceptOne()
    {
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                return fd;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            else if (errno != EINTR && errno != ECONNABORTED) {
                std::perror("recordserver: accept");
                std::exit(1);
            }
        }
    }

    SSL_CTX *m_ctx;
    int m_listener;
    std::mutex m_acceptMutex;  // one thread at a time in accept(), so the numbers follow the order
    long m_accepted = 0;
    std::mutex m_mutex;
    int m_threads = 0;
    int m_waiting = 0;
};

bool parseMode(const QString &text, Mode *mode)
{
    static const std::pair<const char *, Mode> kModes[] = {
        {"accept", Mode::Accept}, {"refuse-every", Mode::RefuseEvery}, {"ret-text", Mode::RetText},
        {"headers-only", Mode::HeadersOnly}, {"close", Mode::Close}, {"silent", Mode::Silent},
        {"no-tls", Mode::NoTls}};
    for (const auto &m : kModes)
        if (text == QLatin1String(m.first)) {
            *mode = m.second;
            return true;
        }
    return false;
}

int usage(const QCommandLineParser &parser, const char *problem)
{
    std::fprintf(stderr, "recordserver: %s\n%s", problem, qPrintable(parser.helpText()));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Factory-record server (HTTPS) for tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("IPv4 address to listen on."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("443"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Certificate chain (PEM)."), QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Private key (PEM)."), QStringLiteral("file"));
    const QCommandLineOption records(QStringLiteral("records"), QStringLiteral("JSON-lines file of accepted records."),
                                     QStringLiteral("file"));
    const QCommandLineOption requests(QStringLiteral("requests"),
                                      QStringLiteral("JSON-lines file of every request and its answer."),
                                      QStringLiteral("file"));
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  QStringLiteral("accept, refuse-every, ret-text, headers-only, close, silent or no-tls."),
                                  QStringLiteral("mode"), QStringLiteral("accept"));
    const QCommandLineOption every(QStringLiteral("every"), QStringLiteral("N for refuse-every."), QStringLiteral("n"),
                                   QStringLiteral("2"));
    const QCommandLineOption after(QStringLiteral("after"),
                                   QStringLiteral("Connections served as in accept mode before the fault begins."),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Connections the fault lasts (0: to the end)."), QStringLiteral("n"),
                                   QStringLiteral("0"));
    const QCommandLineOption hostName(QStringLiteral("host-name"),
                                      QStringLiteral("Host the Host line must name (default: the listen address)."),
                                      QStringLiteral("name"));
    const QCommandLineOption maxTls(QStringLiteral("max-tls"), QStringLiteral("Highest TLS version: 1.0, 1.1, 1.2 or 1.3."),
                                    QStringLiteral("version"), QStringLiteral("1.3"));
    const QCommandLineOption exitWithParent(QStringLiteral("exit-with-parent"),
                                            QStringLiteral("Stop when the starting process dies."));
    parser.addOptions({listen, port, cert, key, records, requests, mode, every, after, count, hostName, maxTls, exitWithParent});
    parser.process(app);

    if (!parser.isSet(cert) || !parser.isSet(key) || !parser.isSet(records))
        return usage(parser, "--cert, --key and --records are needed");
    if (!parseMode(parser.value(mode), &g_config.mode))
        return usage(parser, "unknown --mode");
    bool ok = false;
    g_config.every = parser.value(every).toInt(&ok);
    if (!ok || g_config.every < 1)
        return usage(parser, "--every needs a number of at least 1");
    g_config.after = parser.value(after).toLong(&ok);
    if (!ok || g_config.after < 0)
        return usage(parser, "--after needs a number of at least 0");
    g_config.count = parser.value(count).toLong(&ok);
    if (!ok || g_config.count < 0)
        return usage(parser, "--count needs a number of at least 0");
    const int wantedPort = parser.value(port).toInt(&ok);
    if (!ok || wantedPort < 0 || wantedPort > 65535)
        return usage(parser, "bad --port");
    in_addr address{};
    if (inet_pton(AF_INET, qPrintable(parser.value(listen)), &address) != 1)
        return usage(parser, "--listen needs an IPv4 address");
    static const std::pair<const char *, int> kVersions[] = {
        {"1.0", TLS1_VERSION}, {"1.1", TLS1_1_VERSION}, {"1.2", TLS1_2_VERSION}, {"1.3", TLS1_3_VERSION}};
    int tlsVersion = 0;
    for (const auto &v : kVersions)
        if (parser.value(maxTls) == QLatin1String(v.first))
            tlsVersion = v.second;
    if (tlsVersion == 0)
        return usage(parser, "--max-tls is 1.0, 1.1, 1.2 or 1.3");
    if (parser.isSet(exitWithParent))
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (!g_recordsFile.open(parser.value(records)) || !g_requestsFile.open(parser.value(requests))) {
        std::perror("recordserver: records or requests file");
        return 1;
    }
    g_config.params = CheckCodeParams::fromSettings();
    std::signal(SIGPIPE, SIG_IGN);

    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_max_proto_version(ctx, tlsVersion);
    if (tlsVersion < TLS1_2_VERSION) {
        // Offers nothing newer and lowers its own guard, so only the client can say no.
        SSL_CTX_set_min_proto_version(ctx, tlsVersion);
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    if (SSL_CTX_use_certificate_chain_file(ctx, qPrintable(parser.value(cert))) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, qPrintable(parser.value(key)), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        ERR_print_errors_fp(stderr);
        std::fprintf(stderr, "recordserver: cannot use the certificate and key\n");
        return 1;
    }
    // Resumption for TLS 1.2 session IDs as well as tickets.
    static const unsigned char kSessionContext[] = "recordserver";
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(wantedPort));
    sa.sin_addr = address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(listener, 128) != 0) {
        std::perror("recordserver: listen");
        return 1;
    }
    socklen_t len = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len);
    const int actualPort = ntohs(sa.sin_port);
    const QString host = parser.isSet(hostName) ? parser.value(hostName) : parser.value(listen);
    g_config.expectedHost = host.toUtf8() + ':' + QByteArray::number(actualPort);
    std::printf("recordserver ready %d\n", actualPort);
    std::fflush(stdout);

    ConnectionThreads threads(ctx, listener);
    threads.start();
    for (;;)
        pause();
}
