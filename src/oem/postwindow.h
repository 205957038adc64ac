// Several HTTPS posts at once, each on a connection of its own, driven from the calling
// thread: while one post waits for the server, the next one's handshake goes on, so the
// client and the server work at the same time instead of taking turns. The posts finish in
// any order and are handed back in the order they were started.
//
// With session resumption a post starts once there is a session (a ticket) for it to resume,
// so the first post goes alone and the others resume the sessions it and its followers bring
// instead of each making a full handshake; a server that gives none is not waited for.
#pragma once

#include "oem/httpsclient.h"

#include <QByteArray>

#include <deque>
#include <memory>

class PostWindow {
public:
    PostWindow(TlsClientContext &tls, int width);
    ~PostWindow();
    PostWindow(const PostWindow &) = delete;
    PostWindow &operator=(const PostWindow &) = delete;

    struct Post {
        HttpsClient client;
        QByteArray response;  // the buffer the client reads into
        explicit Post(TlsClientContext &tls) : client(tls) {}
        int result() const { return client.result(); }
        int responseLength() const { return client.responseLength(); }
        const char *responseText() const { return response.constData(); }
    };

    // Whether another post may start now.
    bool hasRoom() const;
    // `responseSize` as post()'s `responseLength`.
    void start(const QByteArray &host, int port, const char *path, const QByteArray &body, int responseSize);
    // Runs the posts until the oldest has finished, and hands it over.
    std::unique_ptr<Post> takeOldest();

private:
    // Waits once for any post's socket or deadline and advances those that are due.
    void driveOnce();

    TlsClientContext &m_tls;
    int m_width;
    bool m_finishedAny = false;
    std::deque<std::unique_ptr<Post>> m_posts;
};
