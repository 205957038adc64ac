#include "oem/postwindow.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

PostWindow::PostWindow(TlsClientContext &tls, int width)
    : m_tls(tls), m_width(std::max(1, width))
{
}

// Posts still running are closed unanswered.
PostWindow::~PostWindow() = default;

bool PostWindow::hasRoom() const
{
    if (int(m_posts.size()) >= m_width)
        return false;
    // A post started without a session to resume would make a full handshake: wait for one
    // of those in flight to bring a ticket, unless this server gives none.
    return m_posts.empty() || !m_tls.options().resumeSessions || m_tls.hasSession() ||
           (m_finishedAny && m_tls.sessionsReceived() == 0);
}

void PostWindow::start(const QByteArray &host, int port, const char *path, const QByteArray &body, int responseSize)
{
    auto post = std::make_unique<Post>(m_tls);
    post->response = QByteArray(std::max(responseSize, 0), '\0');
    post->client.begin(host.constData(), port, path, body.constData(), int(body.size()),
                       responseSize > 0 ? post->response.data() : nullptr, responseSize);
    m_posts.push_back(std::move(post));
}

std::unique_ptr<PostWindow::Post> PostWindow::takeOldest()
{
    if (m_posts.empty())
        return nullptr;
    while (!m_posts.front()->client.finished())
        driveOnce();
    std::unique_ptr<Post> oldest = std::move(m_posts.front());
    m_posts.pop_front();
    m_finishedAny = true;
    return oldest;
}

void PostWindow::driveOnce()
{
    std::vector<pollfd> fds;
    std::vector<HttpsClient *> clients;
    int waitMs = -1;
    for (const auto &post : m_posts) {
        HttpsClient &c = post->client;
        if (c.finished())
            continue;
        fds.push_back({c.waitFd(), c.waitEvents(), 0});
        clients.push_back(&c);
        const int ms = c.deadline().pollMs();
        waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
    }
    if (clients.empty())
        return;
    const int n = ::poll(fds.data(), nfds_t(fds.size()), waitMs);
    if (n < 0 && errno == EINTR)
        return;
    for (size_t i = 0; i < clients.size(); ++i) {
        // A failed wait ends a step the same way as its time running out.
        if (n < 0)
            clients[i]->advance(true);
        else if (fds[i].revents != 0)
            clients[i]->advance(false);
        else if (clients[i]->deadline().expired())
            clients[i]->advance(true);
    }
}
