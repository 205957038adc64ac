/*
 * Runs the simulated devices. start creates a wake pipe and a UDP discovery socket bound on all
 * addresses, binds the listeners of each plugged device, starts the ONVIF cameras, and then starts
 * one reactor thread. The reactor polls the wake pipe, the discovery socket and each device's
 * command, progress and progress-client sockets. Command connections are served on worker threads
 * that are tracked in m_workers and joined once they finish, while search and address-change
 * datagrams are answered inline from each device's own address. When a control path is set, the
 * reactor also tails that file for plug and unplug lines and records its progress in
 * .control.json.
 */
#include "simulator.h"

#include "sdk/broadcast.h"
#include "sdk/protocol.h"
#include "sdk/sdk.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace devsim {

using namespace brevik::sdk;

// Devices are held through unique_ptr, so the Device pointers given to workers and poll slots stay
// valid whatever happens to the vector's storage.
Simulator::Simulator(SimConfig config, std::string stateDir)
    : m_stateDir(std::move(stateDir)), m_cameras(std::move(config.onvif), m_stateDir)
{
    for (auto &d : config.devices)
        m_devices.push_back(std::make_unique<Device>(std::move(d), m_stateDir));
}

Simulator::~Simulator()
{
    // stop returns at once on a second call, so destruction after an explicit stop does no further
    // work.
    stop();
}

// A failed bind only warns: the device stays in m_devices and still answers on the shared
// discovery socket.
void Simulator::bindDevice(Device &device)
{
    std::string why;
    if (!device.bindListeners(why))
        std::cerr << "devsim: " << device.config().name << " is unreachable (" << why
                  << "); it still answers search and address changes\n";
}

bool Simulator::start(std::string &error)
{
    int pipeFds[2];
    // The pipe is nonblocking, so the single byte written by stop can never block; every loop that
    // must end polls its read end.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    m_wakeRead.reset(pipeFds[0]);
    m_wakeWrite.reset(pipeFds[1]);

    m_discovery.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int one = 1;
    // Several simulators may run side by side; each hears every broadcast.
    setsockopt(m_discovery.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // SO_BROADCAST permits sending to broadcast addresses, and IP_PKTINFO makes recvmsg report
    // each request's destination and lets sendmsg choose the source address.
    setsockopt(m_discovery.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(m_discovery.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    // A 1 MiB send buffer holds the burst of search answers that many devices produce at once.
    int size = 1 << 20;
    setsockopt(m_discovery.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(discoveryPort());
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_discovery.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        error = "cannot bind the discovery port " + std::to_string(discoveryPort()) + ": "
                + std::strerror(errno);
        return false;
    }
    // First come, first served: of two devices claiming one address only the first binds.
    for (auto &d : m_devices)
        if (d->plugged())
            bindDevice(*d);
    // The initial state is written so that a test can find the file before any line has been
    // applied.
    if (!m_controlPath.empty())
        saveControlState();
    // On failure here the reactor has not been started yet.
    if (!m_cameras.start(m_wakeRead.get(), error))
        return false;
    m_reactor = std::thread([this] { reactorLoop(); });
    return true;
}

void Simulator::stop()
{
    // exchange ensures that only the first caller, whether the destructor or an explicit call,
    // does the work.
    if (m_stopping.exchange(true))
        return;
    {
        // Notifying under the mutex means a sleepFor that has just tested the predicate cannot
        // miss the wakeup.
        std::lock_guard g(m_sleepMutex);
        m_sleepCv.notify_all();
    }
    if (m_wakeWrite.valid()) {
        char c = 1;
        // The byte is never read, so the pipe stays readable and both the reactor and the camera
        // threads see it.
        [[maybe_unused]] ssize_t n = ::write(m_wakeWrite.get(), &c, 1);
    }
    // The reactor is joined first, so no new connection is accepted while connections are cut and
    // workers are joined.
    if (m_reactor.joinable())
        m_reactor.join();
    m_cameras.stop();
    for (auto &d : m_devices)
        d->cutConnections();
    reapWorkers(true);
    for (auto &d : m_devices) {
        d->closeListeners();
        d->saveState();
    }
}

bool Simulator::sleepFor(int ms)
{
    std::unique_lock l(m_sleepMutex);
    // Returns true when the whole time passed and false as soon as stop is requested; for example,
    // sleepFor(500) during stop returns false at once.
    return !m_sleepCv.wait_for(l, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void Simulator::reapWorkers(bool all)
{
    // Finished workers are moved out under the lock and joined after it is released, so a slow
    // join never holds m_workersMutex against acceptCommand.
    std::list<Worker> finished;
    {
        std::lock_guard g(m_workersMutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // With all set, running workers are taken as well, and joining them waits for each
            // serveConnection to return.
            if (all || it->done->load()) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &w : finished)
        w.thread.join();
}

void Simulator::acceptCommand(Device &device)
{
    // If accept fails, for example because a client left between poll and accept, the call simply
    // returns.
    Fd fd(::accept4(device.commandListener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid())
        return;
    // The flag is shared by the thread and its Worker entry: the thread sets it last, so
    // reapWorkers joins only threads that are already ending.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Device *dev = &device;
    std::lock_guard g(m_workersMutex);
    // The descriptor is released into the lambda as a plain int and rewrapped inside it, so the
    // worker thread alone owns and closes it.
    m_workers.push_back(Worker{std::thread([this, dev, done, f = fd.release()]() mutable {
                                   serveConnection(*this, *dev, Fd(f));
                                   *done = true;
                               }),
                               done});
}

void Simulator::acceptProgress(Device &device)
{
    Fd fd(::accept4(device.progressListener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.valid())
        device.addProgressClient(std::move(fd));
}

void Simulator::readControl()
{
    // Bounded reads: a runaway writer costs a line's rejection, never memory.
    constexpr std::size_t kChunk = 64 * 1024;
    constexpr std::size_t kLongestLine = 256;
    // The file is reopened on every call, so a file created later is picked up; O_NONBLOCK
    // prevents blocking if the path names a FIFO, which S_ISREG then rejects.
    Fd fd(::open(m_controlPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    // If there is no data past the saved offset, as when the file is shorter than the offset, the
    // offset stays where it is.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) <= m_controlOffset)
        return;
    std::string chunk(kChunk, '\0');
    // Only whole lines are consumed, so a partial last line is read again from the same offset
    // next time.
    const ssize_t n = ::pread(fd.get(), chunk.data(), chunk.size(), off_t(m_controlOffset));
    if (n <= 0)
        return;
    chunk.resize(std::size_t(n));
    const std::size_t end = chunk.rfind('\n');
    if (end == std::string::npos) {
        if (chunk.size() < kChunk)
            return; // the rest of the line is still being written
        // A full chunk without a newline is dropped and rejected as one line so the offset still
        // advances; the rest of that line is later parsed as a line of its own.
        rejectControl("a line longer than " + std::to_string(kLongestLine) + " bytes");
        m_controlOffset += chunk.size();
        saveControlState();
        return;
    }
    std::size_t from = 0;
    // Each line up to end finishes with a newline, so find never returns npos here; for example,
    // "plug a\nunpl" gives end 6, one line is applied, and the offset advances by 7.
    while (from <= end) {
        const std::size_t eol = chunk.find('\n', from);
        const std::string line = chunk.substr(from, eol - from);
        from = eol + 1;
        if (line.size() > kLongestLine)
            rejectControl("a line longer than " + std::to_string(kLongestLine) + " bytes");
        else
            applyControl(line);
    }
    m_controlOffset += end + 1;
    saveControlState();
}

// The verb ends at the first space and the whole rest is the name, so "plug cam 1" targets a
// device named "cam 1".
void Simulator::applyControl(const std::string &line)
{
    if (line.empty() || line[0] == '#')
        return;
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string name = space == std::string::npos ? std::string() : line.substr(space + 1);
    Device *target = nullptr;
    // There is no break, so when names repeat the last device wins.
    for (auto &d : m_devices)
        if (d->config().name == name)
            target = d.get();
    if ((verb != "plug" && verb != "unplug") || !target) {
        // Printable only: the line goes to a terminal and a JSON file.
        std::string shown;
        for (char c : line)
            shown += (c >= 0x20 && c < 0x7F) ? c : '?';
        rejectControl(shown);
        return;
    }
    if (verb == "unplug") {
        target->unplug();
    } else {
        std::string why;
        // A plug that fails to bind still counts as applied; it only produces a warning.
        if (!target->plugIn(why))
            std::cerr << "devsim: " << name << " is plugged in but unreachable (" << why << ")\n";
    }
    ++m_controlApplied;
}

void Simulator::rejectControl(const std::string &what)
{
    std::cerr << "devsim: control line not understood: " << what << '\n';
    ++m_controlRejectedCount;
    // The count keeps growing while the stored list stops at 16 entries.
    if (m_controlRejected.size() < 16) // the first few tell what went wrong
        m_controlRejected.push_back(what);
}

void Simulator::saveControlState() const
{
    Json::Value s(Json::objectValue);
    s["applied"] = m_controlApplied;
    s["offset"] = Json::UInt64(m_controlOffset);
    s["rejectedCount"] = m_controlRejectedCount;
    s["rejected"] = Json::Value(Json::arrayValue);
    for (const std::string &r : m_controlRejected)
        s["rejected"].append(r);
    // The state is written to a temporary file and renamed over the final one, so a reader never
    // sees half a JSON document.
    const std::string final = m_stateDir + "/.control.json";
    const std::string tmp = m_stateDir + "/.control.json.tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Json::writeString(Json::StreamWriterBuilder(), s) << '\n';
        // A failed write returns before the rename, leaving the previous file in place.
        if (!out)
            return;
    }
    std::rename(tmp.c_str(), final.c_str());
}

void Simulator::reactorLoop()
{
    enum Kind { Wake, Discovery, Command, Progress, ProgressClient };
    // slots runs parallel to fds, index for index, and says what each descriptor is and which
    // device owns it.
    struct Slot {
        Kind kind;
        Device *device;
    };
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    // Both vectors are rebuilt every round because listeners and progress clients can come and go
    // between polls, for example after an unplug or a readdress.
    while (!m_stopping) {
        fds.clear();
        slots.clear();
        fds.push_back({m_wakeRead.get(), POLLIN, 0});
        slots.push_back({Wake, nullptr});
        fds.push_back({m_discovery.get(), POLLIN, 0});
        slots.push_back({Discovery, nullptr});
        for (auto &d : m_devices) {
            if (d->commandListener() >= 0) {
                fds.push_back({d->commandListener(), POLLIN, 0});
                slots.push_back({Command, d.get()});
            }
            if (d->progressListener() >= 0) {
                fds.push_back({d->progressListener(), POLLIN, 0});
                slots.push_back({Progress, d.get()});
            }
            for (int c : d->progressClients()) {
                fds.push_back({c, POLLIN, 0});
                slots.push_back({ProgressClient, d.get()});
            }
        }
        // A control file is read at a pace tests can wait on; without one, only signals wake.
        int n = ::poll(fds.data(), fds.size(), m_controlPath.empty() ? 1000 : 50);
        // Reaping and control reading run on every wakeup, timeouts included, so they happen
        // without any socket activity.
        reapWorkers(false);
        if (!m_controlPath.empty())
            readControl();
        if (n <= 0)
            continue;
        bool datagram = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            switch (slots[i].kind) {
            case Wake:
                // Returns at once, leaving any other ready events of this round unhandled.
                return;
            case Discovery:
                datagram = true; // last: it may move a device and close the sockets polled here
                break;
            case Command:
                acceptCommand(*slots[i].device);
                break;
            case Progress:
                acceptProgress(*slots[i].device);
                break;
            case ProgressClient: {
                char buf[512];
                // Progress clients are only watched for closing: whatever they send is read and
                // discarded, and end of file or a real error drops the client.
                ssize_t r = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR))
                    slots[i].device->dropProgressClient(fds[i].fd);
                break;
            }
            }
        }
        if (datagram)
            handleDatagram();
    }
}

// ipi_ifindex stays 0, so routing picks the interface; a failed send is ignored, just as a lost
// datagram would be.
static void sendFrom(int sock, uint32_t source, const sockaddr_in &to, const std::string &frame)
{
    // Answer from the device's own address although the socket listens on all of them.
    iovec iov{const_cast<char *>(frame.data()), frame.size()};
    // alignas keeps the buffer usable as a cmsghdr, which CMSG_FIRSTHDR requires.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in *>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = source;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ::sendmsg(sock, &msg, MSG_DONTWAIT);
}

void Simulator::handleDatagram()
{
    // Reads until recvmsg fails, typically with EAGAIN, so one poll wakeup serves every queued
    // request.
    std::vector<char> buf(65536);
    for (;;) {
        sockaddr_in from{};
        iovec iov{buf.data(), buf.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(m_discovery.get(), &msg, MSG_DONTWAIT);
        if (n < 0)
            return;
        // Which address the request was sent to decides which devices it reaches.
        uint32_t destination = htonl(INADDR_BROADCAST);
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                destination = reinterpret_cast<const in_pktinfo *>(CMSG_DATA(c))->ipi_addr.s_addr;
        // Each datagram gets a fresh reader: anything but a complete first frame is skipped, and
        // later frames in the same datagram are ignored.
        FrameReader reader;
        reader.feed(buf.data(), std::size_t(n));
        Frame f;
        if (reader.next(f) != FrameReader::Status::Frame)
            continue;
        // Any other message ID is ignored without an answer.
        if (f.header.messageId == kMsgSearch)
            answerSearch(from, destination, f.header.sequence);
        else if (f.header.messageId == kMsgNetSetNoLogin)
            answerAddressChange(from, f);
    }
}

void Simulator::answerSearch(const sockaddr_in &from, uint32_t destination, uint32_t sequence)
{
    int sent = 0;
    for (auto &d : m_devices) {
        // A device answers only when it is plugged, not silenced for search, and reached by the
        // request's destination address.
        if (d->silent("search") || !d->plugged() || !d->reachedBy(destination))
            continue;
        std::string frame = encodeFrame(replyId(kMsgSearch), 0, sequence, makeBody(d->searchAnswer()));
        sendFrom(m_discovery.get(), d->ip(), from, frame);
        // Real devices answer over a few milliseconds, not in one burst.
        if (++sent % 64 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Simulator::answerAddressChange(const sockaddr_in &from, const Frame &frame)
{
    auto body = parseBody(frame.body);
    // A missing or short body is dropped without an answer.
    if (!body || body->binary.size() < sizeof(SDK_NET_CONFIG_BLOCK))
        return;
    SDK_NET_CONFIG_BLOCK block;
    std::memcpy(&block, body->binary.data(), sizeof block);
    // The MAC field need not be NUL-terminated, so strnlen bounds it by the field size; matching
    // ignores case.
    std::string mac(block.net.mac, strnlen(block.net.mac, sizeof block.net.mac));
    Device *target = nullptr;
    // There is no break, so if two devices share a MAC the last one is the target.
    for (auto &d : m_devices)
        if (strcasecmp(d->config().mac.c_str(), mac.c_str()) == 0)
            target = d.get();
    if (!target || !target->plugged() || target->silent("netset"))
        return;
    const int mode = jsonInt(body->json, "Mode");
    uint32_t ip, mask, gateway;
    // Each address is copied as four raw bytes, keeping the byte order of the block.
    std::memcpy(&ip, block.net.hostIp, 4);
    std::memcpy(&mask, block.net.subnetMask, 4);
    std::memcpy(&gateway, block.net.gateway, 4);
    const std::string &how = target->config().faults.ipChange;
    // Taken before readdress, so the answer comes from the old address that the request reached.
    const uint32_t answerFrom = target->ip();
    auto answer = [&](int ret) {
        Json::Value v(Json::objectValue);
        v["Ret"] = ret;
        v["MAC"] = target->config().mac;
        std::string out = encodeFrame(replyId(kMsgNetSetNoLogin), 0, frame.header.sequence, makeBody(v));
        sendFrom(m_discovery.get(), answerFrom, from, out);
    };
    // Each of the three faults below records the request and leaves the device's address
    // unchanged; only "ignore" also leaves the request unanswered.
    if (how == "needReboot") {
        target->recordAddressRequest(mode, ip, "needReboot"); // before the answer: tests read it
        answer(SDK_ERR_NEED_REBOOT);
        return;
    }
    if (how == "refuse") {
        target->recordAddressRequest(mode, ip, "refuse");
        answer(103);  // a refusal other than "reboot first"
        return;
    }
    if (how == "ignore") {
        target->recordAddressRequest(mode, ip, "ignore");
        return;
    }
    // Any other fault value, "ok" included, moves the device; only "ok" answers, so other values
    // move it silently.
    target->readdress(ip, mask, gateway, mode, how);
    bindDevice(*target);
    // Listening at the new address before saying so: a login may follow the answer at once.
    if (how == "ok")
        answer(kRetOk);
}

} // namespace devsim
