/*
 * Simulates ONVIF cameras for device management: discovery, device information, authentication,
 * reboot, factory reset and HTTP firmware upload. OnvifCameras owns every OnvifCamera plus one
 * shared UDP socket on the WS-Discovery port; its discovery thread turns each probe into one
 * answer per camera that is up. Each camera listens on its own address and port and serves one
 * HTTP request per connection on its own thread, through handleSoap or receiveUpload. An accepted
 * upload sets a timeline in the mutex-guarded state: old firmware, then a down window in which the
 * camera is silent, then the new firmware. Each change is written to <state>/<name>.json.
 */
#include "onvifcamera.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <json/json.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>

namespace devsim {

using brevik::sdk::Deadline;
using brevik::sdk::Fd;
using brevik::sdk::IoResult;
using brevik::sdk::parseIpv4;
using brevik::sdk::sendAll;
using brevik::sdk::waitFor;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds on the steady clock, so the down windows are unaffected by changes to the wall
// clock; the token's Created check uses wall time instead.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

std::string digestOf(const EVP_MD *md, const std::string &text)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, md, nullptr);
    return std::string(reinterpret_cast<char *>(out), n);
}

std::string hex(const std::string &raw)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : raw) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// EVP_EncodeBlock writes a trailing NUL, hence the extra byte before trimming to the length it
// returns.
std::string base64(const std::string &raw)
{
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(raw.data()), int(raw.size()));
    out.resize(std::size_t(n));
    return out;
}

// EVP_DecodeBlock always returns a multiple of 3: "YQ==" decodes to 3 bytes, and the two '=' bring
// that down to the 1 real byte. Input that does not decode gives an empty string.
std::string unbase64(const std::string &text)
{
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    if (n < 0)
        return std::string();
    std::size_t len = std::size_t(n);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && len > 0; --i)
        --len; // DecodeBlock counts the padding as data
    out.resize(len);
    return out;
}

// Used for nonces, MessageIDs and the upload path; bytes counts random bytes, so 16 gives 32 hex
// characters.
std::string randomHex(int bytes)
{
    std::string raw(std::size_t(bytes), '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes);
    return hex(raw);
}

std::string xmlEscaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Keeps the URI unreserved characters and percent-encodes every other byte in upper-case hex, so
// "Front door" becomes "Front%20door".
std::string percentEncoded(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns the first capture group of the first match, or an empty string when nothing matches.
std::string firstMatch(const std::string &text, const std::regex &re)
{
    std::smatch m;
    return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char kEnvelopeHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\"><env:Body>";
const char kEnvelopeTail[] = "</env:Body></env:Envelope>";

struct HttpRequest {
    std::string method, path;
    std::map<std::string, std::string> headers; // lower-case names
    // Zero when the request carries no Content-Length.
    int64_t contentLength = 0;
};

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr int64_t kMaxSoapBody = 256 * 1024;
// Each read of a head or body, and each reply, gets this long in total; the upload loop renews it
// for every wait.
constexpr int kIoMs = 10000;

} // namespace

class OnvifCamera {
public:
    // The upload path is random for each camera object, so a client has to take it from the
    // StartFirmwareUpgrade answer.
    OnvifCamera(OnvifCameraConfig cfg, std::string stateDir)
        : m_cfg(std::move(cfg)), m_stateDir(std::move(stateDir)), m_firmware(m_cfg.firmware)
    {
        parseIpv4(m_cfg.ip.c_str(), m_ip);
        m_uploadPath = "/onvif/firmware/" + randomHex(8);
    }

    const OnvifCameraConfig &config() const { return m_cfg; }
    uint32_t ip() const { return m_ip; }

    // Binds the camera's own address and port; writing the state here makes the file exist before
    // any request arrives.
    bool listen(std::string &error)
    {
        m_listen.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int one = 1;
        setsockopt(m_listen.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(m_cfg.port);
        sa.sin_addr.s_addr = m_ip;
        if (::bind(m_listen.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0
            || ::listen(m_listen.get(), 64) != 0) {
            error = "onvif camera " + m_cfg.name + " cannot listen on " + m_cfg.ip + ":"
                  + std::to_string(m_cfg.port) + ": " + std::strerror(errno);
            return false;
        }
        saveState();
        return true;
    }

    // Each camera serves its connections one at a time on its own thread: serve runs to completion
    // before the next accept. The loop ends when stopping is set or wakeFd becomes readable, and
    // stopping must outlive the thread.
    void run(const std::atomic<bool> &stopping, int wakeFd)
    {
        m_thread = std::thread([this, &stopping, wakeFd] {
            while (!stopping) {
                pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                    break;
                if (stopping || (fds[1].revents & POLLIN))
                    break;
                if (fds[0].revents & POLLIN) {
                    Fd c(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    if (c.valid())
                        serve(std::move(c));
                }
            }
        });
    }

    // Writes the final state once the thread has ended, so the counters from the last request are
    // included.
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
        saveState();
    }

    // The ProbeMatches for a Probe with this MessageID, or nothing when down.
    std::string probeMatch(const std::string &relatesTo)
    {
        // A camera that is down does not answer discovery either.
        if (isDown())
            return std::string();
        std::string scopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/Profile/Streaming";
        if (!m_cfg.scopeName.empty())
            scopes += " onvif://www.onvif.org/name/" + percentEncoded(m_cfg.scopeName);
        if (!m_cfg.scopeHardware.empty())
            scopes += " onvif://www.onvif.org/hardware/" + percentEncoded(m_cfg.scopeHardware);
        // RelatesTo echoes the probe's MessageID while this answer gets a fresh one; XAddrs points
        // at the device service address built by xaddr.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
               "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
               "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
               "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
               "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
               "<SOAP-ENV:Header><wsa:MessageID>urn:uuid:" + randomHex(16) + "</wsa:MessageID>"
               "<wsa:RelatesTo>" + xmlEscaped(relatesTo) + "</wsa:RelatesTo>"
               "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
               "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
               "</SOAP-ENV:Header><SOAP-ENV:Body><d:ProbeMatches><d:ProbeMatch>"
               "<wsa:EndpointReference><wsa:Address>" + xmlEscaped(m_cfg.endpoint) + "</wsa:Address></wsa:EndpointReference>"
               "<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"
               "<d:Scopes>" + xmlEscaped(scopes) + "</d:Scopes>"
               "<d:XAddrs>" + xaddr() + "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>"
               "</d:ProbeMatch></d:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    }

private:
    std::string xaddr() const
    {
        return "http://" + m_cfg.ip + ":" + std::to_string(m_cfg.port) + "/onvif/device_service";
    }

    // FirmwareUpgrade is always advertised; only HttpFirmwareUpgrade follows the configuration.
    static std::string serviceCapabilities(bool httpUpgrade)
    {
        return std::string("<tds:Capabilities><tds:Network/><tds:Security/><tds:System HttpFirmwareUpgrade=\"")
             + (httpUpgrade ? "true" : "false") + "\" FirmwareUpgrade=\"true\"/></tds:Capabilities>";
    }

    // Down means now lies in [m_downFrom, m_downUntil); both start at 0, so a fresh camera is up.
    bool isDown()
    {
        std::lock_guard g(m_mutex);
        const int64_t t = nowMs();
        return t >= m_downFrom && t < m_downUntil;
    }

    // Applies the upgrade's timeline: old firmware for a while, then down, then the new one.
    void advance()
    {
        // Runs only at the start of serve, so the new firmware shows in the state and in answers
        // from the first connection after the window ends. A window ending at INT64_MAX never
        // swaps. Example: an upload at t with oldAnswerMs 2000 and downMs 5000 answers with the
        // old firmware until t+2000, drops connections until t+7000, then reports firmwareAfter.
        std::lock_guard g(m_mutex);
        if (m_pendingFirmware && nowMs() >= m_downUntil && m_downUntil != INT64_MAX) {
            m_firmware = *m_pendingFirmware;
            m_pendingFirmware.reset();
        }
    }

    // One request per connection: every path returns after a single reply or none, and the Fd
    // closes on return.
    void serve(Fd c)
    {
        advance();
        if (isDown())
            return; // flashing or rebooting: the connection closes unanswered
        HttpRequest req;
        std::string rest;
        if (!readHead(c.get(), req, rest))
            return;
        // The upload path is checked before the size limit, so a firmware body may be far larger
        // than kMaxSoapBody.
        if (req.method == "POST" && req.path == m_uploadPath) {
            receiveUpload(c.get(), req, rest);
            return;
        }
        if (req.method != "POST" || req.path != "/onvif/device_service") {
            reply(c.get(), 404, "Not Found", "text/plain", "not found", "");
            return;
        }
        if (req.contentLength > kMaxSoapBody) {
            reply(c.get(), 413, "Payload Too Large", "text/plain", "too large", "");
            return;
        }
        // Bytes read past the head already belong to the body.
        std::string body = rest;
        if (!readBody(c.get(), req.contentLength, body))
            return;
        handleSoap(c.get(), req, body);
    }

    // The 16 KiB limit is checked before each read, so a head may exceed it by less than one
    // buffer. The deadline covers the whole head.
    bool readHead(int fd, HttpRequest &req, std::string &rest)
    {
        std::string head;
        const Deadline deadline = Deadline::in(kIoMs);
        char buf[4096];
        std::size_t end = std::string::npos;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            if (head.size() > kMaxHead || waitFor(fd, POLLIN, deadline) != IoResult::Ok)
                return false;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            head.append(buf, std::size_t(n));
        }
        rest = head.substr(end + 4);
        head.resize(end);
        std::istringstream lines(head);
        std::string line, version;
        std::getline(lines, line);
        std::istringstream first(line);
        first >> req.method >> req.path >> version;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Header names are lower-cased for lookup while values keep their case; a later
            // duplicate replaces an earlier one.
            req.headers[lower(line.substr(0, colon))] = value;
        }
        // A missing or non-numeric Content-Length reads as 0; only a negative one fails the
        // request.
        req.contentLength = std::atoll(req.headers["content-length"].c_str());
        return req.contentLength >= 0;
    }

    bool readBody(int fd, int64_t length, std::string &body)
    {
        const Deadline deadline = Deadline::in(kIoMs);
        char buf[16384];
        while (int64_t(body.size()) < length) {
            if (waitFor(fd, POLLIN, deadline) != IoResult::Ok)
                return false;
            // Never asks for more than the remaining length, so bytes beyond the body stay unread.
            const ssize_t n = ::recv(fd, buf, std::min<std::size_t>(sizeof buf, std::size_t(length) - body.size()), 0);
            if (n <= 0)
                return false;
            body.append(buf, std::size_t(n));
        }
        return true;
    }

    void reply(int fd, int status, const char *reason, const char *type, const std::string &body,
               const std::string &extraHeaders)
    {
        // Every reply closes the connection, matching one request per connection; shutting down
        // the write side tells the client the reply is complete.
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type
                        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n"
                        + extraHeaders + "\r\n" + body;
        sendAll(fd, out.data(), out.size(), Deadline::in(kIoMs));
        ::shutdown(fd, SHUT_WR);
    }

    void soapReply(int fd, const std::string &payload)
    {
        reply(fd, 200, "OK", "application/soap+xml; charset=utf-8", kEnvelopeHead + payload + kEnvelopeTail, "");
    }

    void fault(int fd, int status, const std::string &code, const std::string &subcode, const std::string &reason)
    {
        const std::string payload =
            "<env:Fault><env:Code><env:Value>" + code + "</env:Value><env:Subcode><env:Value>" + subcode
          + "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">" + xmlEscaped(reason)
          + "</env:Text></env:Reason></env:Fault>";
        // Any status other than 400 gets the reason phrase for 500.
        reply(fd, status, status == 400 ? "Bad Request" : "Internal Server Error",
              "application/soap+xml; charset=utf-8", kEnvelopeHead + payload + kEnvelopeTail, "");
    }

    // Each challenge issues a new nonce and counts as a refusal. Only the newest 256 nonces stay
    // valid, so a client answering an older challenge is challenged again.
    void challenge(int fd)
    {
        std::string nonce = randomHex(16);
        {
            std::lock_guard g(m_mutex);
            m_digestNonces.push_back(nonce);
            if (m_digestNonces.size() > 256)
                m_digestNonces.pop_front();
            ++m_refused;
        }
        reply(fd, 401, "Unauthorized", "text/plain", "unauthorized",
              "WWW-Authenticate: Digest realm=\"devsim\", qop=\"auth\", nonce=\"" + nonce
                  + "\", algorithm=" + m_cfg.digestAlgorithm + "\r\n");
        saveState();
    }

    bool digestValid(const HttpRequest &req)
    {
        auto it = req.headers.find("authorization");
        if (it == req.headers.end() || it->second.rfind("Digest ", 0) != 0)
            return false;
        std::map<std::string, std::string> p;
        // Parameters may be quoted or bare: nonce="ab12" and nc=00000001 both land in p.
        static const std::regex kv(R"re((\w+)=(?:"([^"]*)"|([^,\s]*)))re");
        for (auto m = std::sregex_iterator(it->second.begin(), it->second.end(), kv); m != std::sregex_iterator(); ++m)
            p[(*m)[1].str()] = (*m)[2].matched ? (*m)[2].str() : (*m)[3].str();
        {
            std::lock_guard g(m_mutex);
            bool known = false;
            for (const auto &n : m_digestNonces)
                known = known || n == p["nonce"];
            if (!known)
                return false;
        }
        const EVP_MD *md = m_cfg.digestAlgorithm == "SHA-256" ? EVP_sha256() : EVP_md5();
        // The uri must equal the request path exactly, qop must be auth, and the username must be
        // the configured user.
        if (p["qop"] != "auth" || p["username"] != m_cfg.user || p["uri"] != req.path)
            return false;
        // response = H(H(user:realm:password):nonce:nc:cnonce:auth:H(method:uri)) in lower-case
        // hex. H is SHA-256 when configured and MD5 for any other algorithm name.
        const std::string ha1 = hex(digestOf(md, m_cfg.user + ":" + p["realm"] + ":" + m_cfg.password));
        const std::string ha2 = hex(digestOf(md, req.method + ":" + p["uri"]));
        return hex(digestOf(md, ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2))
            == p["response"];
    }

    // The UsernameToken: the right user, PasswordDigest of the camera's password, a nonce
    // not seen before and a Created within five minutes of the camera's own clock.
    bool tokenValid(const std::string &body)
    {
        // Any element may carry attributes: a client puts the utility namespace on Created.
        static const std::regex user(R"re(<(?:\w+:)?Username(?:\s[^>]*)?>([^<]*)<)re");
        static const std::regex password(R"re(<(?:\w+:)?Password[^>]*PasswordDigest[^>]*>([^<]*)<)re");
        static const std::regex nonce(R"re(<(?:\w+:)?Nonce(?:\s[^>]*)?>([^<]*)<)re");
        static const std::regex created(R"re(<(?:\w+:)?Created(?:\s[^>]*)?>([^<]*)<)re");
        // Each field is the first matching element anywhere in the body.
        const std::string u = firstMatch(body, user), pw = firstMatch(body, password),
                          n = firstMatch(body, nonce), cr = firstMatch(body, created);
        if (u != m_cfg.user || pw.empty() || n.empty() || cr.empty())
            return false;
        std::tm tm{};
        // Parsing stops after the seconds, so fractions and a trailing Z are ignored, and timegm
        // reads the time as UTC.
        if (!strptime(cr.c_str(), "%Y-%m-%dT%H:%M:%S", &tm))
            return false;
        const int64_t createdAt = int64_t(timegm(&tm));
        const int64_t cameraNow = int64_t(std::time(nullptr)) + m_cfg.clockOffset;
        // Example: with clockOffset 0, a Created 301 seconds in the past fails and one exactly 300
        // seconds in the past passes.
        if (createdAt < cameraNow - 300 || createdAt > cameraNow + 300)
            return false;
        // PasswordDigest = Base64(SHA-1(raw nonce + Created text + password)), where the raw nonce
        // is the Base64-decoded Nonce.
        if (base64(digestOf(EVP_sha1(), unbase64(n) + cr + m_cfg.password)) != pw)
            return false;
        // The nonce is recorded only after the digest has matched, so failed attempts do not use
        // it up; accepted nonces are kept for the camera's lifetime.
        std::lock_guard g(m_mutex);
        if (!m_seenNonces.insert(n).second)
            return false; // a replayed token
        return true;
    }

    // true when the request may go on; otherwise the refusal has been sent.
    bool authorised(int fd, const HttpRequest &req, const std::string &body)
    {
        // auth "digest" checks the HTTP Authorization header; any other value checks a
        // UsernameToken in the SOAP body.
        if (m_cfg.auth == "digest") {
            if (!digestValid(req)) {
                challenge(fd);
                return false;
            }
            std::lock_guard g(m_mutex);
            ++m_digestRequests;
            return true;
        }
        if (!tokenValid(body)) {
            {
                std::lock_guard g(m_mutex);
                ++m_refused;
            }
            fault(fd, 400, "env:Sender", "ter:NotAuthorized", "Sender not Authorized");
            saveState();
            return false;
        }
        std::lock_guard g(m_mutex);
        ++m_tokenRequests;
        return true;
    }

    void handleSoap(int fd, const HttpRequest &req, const std::string &body)
    {
        // The operation is the local name of the first element inside Body, with any namespace
        // prefix dropped.
        static const std::regex op(R"re(<(?:[\w.-]+:)?Body[^>]*>\s*<(?:[\w.-]+:)?(\w+))re");
        const std::string operation = firstMatch(body, op);
        // Answered before authorisation, because a client needs the camera's clock, shifted by
        // clockOffset, to build a valid Created.
        if (operation == "GetSystemDateAndTime") {
            const std::time_t t = std::time(nullptr) + m_cfg.clockOffset;
            std::tm tm{};
            gmtime_r(&t, &tm);
            auto n = [](int v) { return std::to_string(v); };
            soapReply(fd, "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
                          "<tt:DateTimeType>Manual</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>"
                          "<tt:UTCDateTime><tt:Time><tt:Hour>" + n(tm.tm_hour) + "</tt:Hour><tt:Minute>" + n(tm.tm_min)
                        + "</tt:Minute><tt:Second>" + n(tm.tm_sec) + "</tt:Second></tt:Time><tt:Date><tt:Year>"
                        + n(tm.tm_year + 1900) + "</tt:Year><tt:Month>" + n(tm.tm_mon + 1) + "</tt:Month><tt:Day>"
                        + n(tm.tm_mday) + "</tt:Day></tt:Date></tt:UTCDateTime>"
                          "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
            return;
        }
        if (!authorised(fd, req, body))
            return;
        std::string firmware;
        {
            std::lock_guard g(m_mutex);
            firmware = m_firmware;
        }
        const bool http = !m_cfg.noHttpUpgrade;
        if (operation == "GetDeviceInformation") {
            soapReply(fd, "<tds:GetDeviceInformationResponse><tds:Manufacturer>" + xmlEscaped(m_cfg.manufacturer)
                        + "</tds:Manufacturer><tds:Model>" + xmlEscaped(m_cfg.model) + "</tds:Model><tds:FirmwareVersion>"
                        + xmlEscaped(firmware) + "</tds:FirmwareVersion><tds:SerialNumber>" + xmlEscaped(m_cfg.serial)
                        + "</tds:SerialNumber><tds:HardwareId>" + xmlEscaped(m_cfg.hardwareId)
                        + "</tds:HardwareId></tds:GetDeviceInformationResponse>");
        } else if (operation == "GetNetworkInterfaces") {
            soapReply(fd, "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\">"
                          "<tt:Enabled>true</tt:Enabled><tt:Info><tt:Name>eth0</tt:Name><tt:HwAddress>"
                        + xmlEscaped(m_cfg.mac) + "</tt:HwAddress><tt:MTU>1500</tt:MTU></tt:Info>"
                          "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>");
        } else if (operation == "GetServiceCapabilities") {
            soapReply(fd, "<tds:GetServiceCapabilitiesResponse>" + serviceCapabilities(http)
                        + "</tds:GetServiceCapabilitiesResponse>");
        } else if (operation == "GetServices") {
            // Only the device service: it is all this camera offers.
            static const std::regex include(R"re(<(?:\w+:)?IncludeCapability(?:\s[^>]*)?>\s*(\w+))re");
            const bool withCapabilities = firstMatch(body, include) == "true";
            soapReply(fd, "<tds:GetServicesResponse><tds:Service><tds:Namespace>http://www.onvif.org/ver10/device/wsdl"
                          "</tds:Namespace><tds:XAddr>" + xaddr() + "</tds:XAddr>"
                        + (withCapabilities ? "<tds:Capabilities>" + serviceCapabilities(http) + "</tds:Capabilities>"
                                            : std::string())
                        + "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>"
                          "</tds:GetServicesResponse>");
        } else if (operation == "GetCapabilities") {
            soapReply(fd, std::string("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>") + xaddr()
                        + "</tt:XAddr><tt:System><tt:FirmwareUpgrade>true</tt:FirmwareUpgrade><tt:Extension>"
                          "<tt:HttpFirmwareUpgrade>" + (http ? "true" : "false") + "</tt:HttpFirmwareUpgrade>"
                          "</tt:Extension></tt:System></tt:Device></tds:Capabilities></tds:GetCapabilitiesResponse>");
        } else if (operation == "StartFirmwareUpgrade") {
            if (!http) {
                fault(fd, 500, "env:Receiver", "ter:ActionNotSupported", "HTTP firmware upgrade is not supported");
                return;
            }
            // Durations use the ISO 8601 form, so uploadDelay 5 gives PT5S.
            soapReply(fd, "<tds:StartFirmwareUpgradeResponse><tds:UploadUri>http://" + m_cfg.ip + ":"
                        + std::to_string(m_cfg.port) + m_uploadPath + "</tds:UploadUri><tds:UploadDelay>PT"
                        + std::to_string(m_cfg.uploadDelay) + "S</tds:UploadDelay><tds:ExpectedDownTime>PT"
                        + std::to_string(m_cfg.expectedDownTime) + "S</tds:ExpectedDownTime>"
                          "</tds:StartFirmwareUpgradeResponse>");
        } else if (operation == "SystemReboot") {
            // The reply goes out before the down window is set, and the window opens 100 ms later.
            // It lasts rebootMs and leaves the firmware unchanged.
            soapReply(fd, "<tds:SystemRebootResponse><tds:Message>Rebooting in 1 second</tds:Message>"
                          "</tds:SystemRebootResponse>");
            std::lock_guard g(m_mutex);
            ++m_reboots;
            m_downFrom = nowMs() + 100;
            m_downUntil = m_downFrom + m_cfg.rebootMs;
        } else if (operation == "SetSystemFactoryDefault") {
            // Only Soft and Hard are accepted; each accepted kind is recorded and nothing else
            // changes.
            const std::string kind = firstMatch(body, std::regex(R"re(<(?:\w+:)?FactoryDefault>\s*(\w+))re"));
            if (kind != "Soft" && kind != "Hard") {
                fault(fd, 400, "env:Sender", "ter:InvalidArgVal", "FactoryDefault must be Soft or Hard");
                return;
            }
            soapReply(fd, "<tds:SetSystemFactoryDefaultResponse/>");
            std::lock_guard g(m_mutex);
            m_factoryDefaults.push_back(kind);
        } else {
            fault(fd, 500, "env:Receiver", "ter:ActionNotSupported", "Optional Action Not Implemented");
        }
        // Reached after the answered operations and the unknown-operation fault; the earlier
        // returns skip it.
        saveState();
    }

    void receiveUpload(int fd, const HttpRequest &req, const std::string &rest)
    {
        // In digest mode the upload needs the same credentials as a SOAP call; other auth modes
        // take it without a check.
        if (m_cfg.auth == "digest" && !digestValid(req)) {
            challenge(fd);
            return;
        }
        // refuseUpload, when non-zero, is the HTTP status of the refusal fault.
        if (m_cfg.refuseUpload != 0) {
            // The refusal comes before the body when the client waits for "100 Continue".
            if (lower(req.headers.count("expect") ? req.headers.at("expect") : "") != "100-continue") {
                std::string ignored = rest;
                // Up to 1 MiB of the body is read and dropped before the fault goes out.
                readBody(fd, std::min<int64_t>(req.contentLength, 1 << 20), ignored);
            }
            fault(fd, m_cfg.refuseUpload, "env:Sender", "ter:InvalidArgVal", "Firmware image not valid for this model");
            std::lock_guard g(m_mutex);
            m_uploads.append(Json::Value(Json::objectValue));
            m_uploads[m_uploads.size() - 1]["refused"] = m_cfg.refuseUpload;
            return;
        }
        // Any Expect header gets the interim 100 Continue, whose line is 25 bytes.
        if (req.headers.count("expect"))
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, Deadline::in(kIoMs));
        int64_t received = int64_t(rest.size());
        // The body is counted, not kept.
        char buf[256 * 1024];
        while (received < req.contentLength) {
            // Each wait gets a fresh 10 s, so a slow but steady upload is never cut off.
            if (waitFor(fd, POLLIN, Deadline::in(kIoMs)) != IoResult::Ok)
                break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            received += n;
        }
        // A short body gets no reply and leaves no record or down window.
        if (received != req.contentLength)
            return;
        reply(fd, 200, "OK", "text/plain", "", "");
        std::lock_guard g(m_mutex);
        Json::Value rec(Json::objectValue);
        rec["bytes"] = Json::Int64(received);
        m_uploads.append(rec);
        const int64_t t = nowMs();
        // The camera keeps answering for oldAnswerMs, then goes down. With slowFlash the window is
        // expectedDownTime seconds plus 3 s, so 30 gives 33000 ms, longer than the camera
        // announced.
        m_downFrom = t + m_cfg.oldAnswerMs;
        if (m_cfg.neverBack) {
            // The window never ends and no pending firmware is set, so advance never swaps.
            m_downUntil = INT64_MAX;
        } else {
            m_downUntil = m_downFrom + (m_cfg.slowFlash ? int64_t(m_cfg.expectedDownTime) * 1000 + 3000 : m_cfg.downMs);
            m_pendingFirmware = m_cfg.firmwareAfter;
        }
        saveStateLocked();
    }

    void saveState()
    {
        std::lock_guard g(m_mutex);
        saveStateLocked();
    }

    // Writes to a hidden temporary file and renames it over <name>.json, so a reader sees either
    // the old file or the new one whole; a failed write leaves the old file.
    void saveStateLocked()
    {
        namespace fs = std::filesystem;
        Json::Value s(Json::objectValue);
        s["name"] = m_cfg.name;
        s["ip"] = m_cfg.ip;
        s["firmware"] = m_firmware;
        s["uploads"] = m_uploads;
        s["reboots"] = m_reboots;
        Json::Value resets(Json::arrayValue);
        for (const auto &k : m_factoryDefaults)
            resets.append(k);
        s["factoryDefaults"] = resets;
        s["tokenRequests"] = m_tokenRequests;
        s["digestRequests"] = m_digestRequests;
        s["refused"] = m_refused;
        const fs::path final = fs::path(m_stateDir) / (m_cfg.name + ".json");
        const fs::path tmp = fs::path(m_stateDir) / ("." + m_cfg.name + ".json.tmp");
        Json::StreamWriterBuilder b;
        b["indentation"] = "  ";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << Json::writeString(b, s) << '\n';
            if (!out)
                return;
        }
        std::error_code ec;
        fs::rename(tmp, final, ec);
    }

    OnvifCameraConfig m_cfg;
    const std::string m_stateDir;
    uint32_t m_ip = 0;
    std::string m_uploadPath;
    Fd m_listen;
    std::thread m_thread;

    std::mutex m_mutex;
    std::string m_firmware;
    // Set by an accepted upload and applied by advance once the down window has passed.
    std::optional<std::string> m_pendingFirmware;
    int64_t m_downFrom = 0, m_downUntil = 0;
    // Nonces issued by challenge, oldest first.
    std::deque<std::string> m_digestNonces;
    // UsernameToken nonces already accepted.
    std::set<std::string> m_seenNonces;
    Json::Value m_uploads{Json::arrayValue};
    int m_reboots = 0;
    std::vector<std::string> m_factoryDefaults;
    int m_tokenRequests = 0, m_digestRequests = 0, m_refused = 0;
};

namespace {

uint16_t wsdPort()
{
    if (const char *env = std::getenv("BREVIK_WSD_ADDRESS"); env && *env) {
        const char *colon = std::strrchr(env, ':');
        const long p = colon ? std::strtol(colon + 1, nullptr, 10) : 0;
        if (p > 0 && p < 65536)
            return uint16_t(p);
    }
    return 3702;
}

} // namespace

OnvifCameras::OnvifCameras(std::vector<OnvifCameraConfig> cameras, std::string stateDir)
{
    for (auto &c : cameras)
        m_cameras.push_back(std::make_unique<OnvifCamera>(std::move(c), stateDir));
}

OnvifCameras::~OnvifCameras()
{
    stop();
}

// Order matters: the shared discovery socket is bound first, then every camera listens, and only
// then do the camera threads and the discovery thread start. With no cameras nothing is bound or
// started. If a camera cannot listen, start fails with no thread running.
bool OnvifCameras::start(int wakeFd, std::string &error)
{
    if (m_cameras.empty())
        return true;
    m_wakeFd = wakeFd;
    m_discovery.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int one = 1;
    setsockopt(m_discovery.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(m_discovery.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(wsdPort());
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_discovery.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        error = "cannot bind the WS-Discovery port " + std::to_string(wsdPort()) + ": " + std::strerror(errno);
        return false;
    }
    // The real group as well, on every multicast interface, for cameras on a network
    // namespace's own interfaces.
    ifaddrs *ifs = nullptr;
    // Membership failures are ignored; an interface left out just gets no multicast probes.
    if (getifaddrs(&ifs) == 0) {
        for (ifaddrs *i = ifs; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)
                || !(i->ifa_flags & IFF_MULTICAST))
                continue;
            ip_mreqn group{};
            inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
            group.imr_ifindex = int(if_nametoindex(i->ifa_name));
            setsockopt(m_discovery.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
        }
        freeifaddrs(ifs);
    }
    for (auto &c : m_cameras)
        if (!c->listen(error))
            return false;
    for (auto &c : m_cameras)
        c->run(m_stopping, m_wakeFd);
    m_thread = std::thread([this] { discoveryLoop(); });
    return true;
}

// A datagram counts as a probe only when it holds both a MessageID and a Probe element; each
// camera that is up answers it from its own address.
void OnvifCameras::discoveryLoop()
{
    static const std::regex messageId(R"re(<(?:[\w.-]+:)?MessageID[^>]*>\s*([^<\s]+)\s*<)re");
    static const std::regex probe(R"re(<(?:[\w.-]+:)?Probe[\s>/])re");
    std::vector<char> buf(65536);
    while (!m_stopping) {
        pollfd fds[2] = {{m_discovery.get(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (m_stopping || (fds[1].revents & POLLIN))
            break;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(m_discovery.get(), buf.data(), buf.size(), 0,
                                     reinterpret_cast<sockaddr *>(&from), &fl);
        if (n <= 0)
            continue;
        const std::string text(buf.data(), std::size_t(n));
        const std::string id = firstMatch(text, messageId);
        if (id.empty() || !std::regex_search(text, probe))
            continue;
        for (auto &c : m_cameras) {
            const std::string answer = c->probeMatch(id);
            if (answer.empty())
                continue;
            // From the camera's own address, as a camera on the LAN would answer.
            Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = c->ip();
            // Bound to port 0 of the camera's address, so the reply's source is the camera; a
            // camera whose address cannot be bound stays silent.
            if (::bind(s.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) == 0)
                ::sendto(s.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fl);
        }
    }
}

// Only the first call acts, and the destructor calls it too. The joins return once each thread
// sees m_stopping or a readable wake descriptor.
void OnvifCameras::stop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_thread.joinable())
        m_thread.join();
    // Each camera's join also writes that camera's final state.
    for (auto &c : m_cameras)
        c->join();
}

} // namespace devsim
