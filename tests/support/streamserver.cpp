/*
 * Runs a scripted HTTP, ICY and HLS server on loopback for tests. The constructor binds an
 * ephemeral port and starts acceptLoop, which gives each accepted socket its own Worker thread
 * running serve. serve reads the request head, records it, looks up the handler by path under
 * m_mutex, and runs it with a StreamConnection. That one mutex guards the routes, the recorded
 * requests, the worker list and m_stopping; the condition variable wakes paused handlers once the
 * destructor sets m_stopping. The serve* helpers only build handlers, with runIcyStream producing
 * paced ICY audio and serveHls generating playlists and segment routes.
 */
#include "tests/support/streamserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {
namespace {

std::string lowered(std::string text)
{
    // Converting through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string &text)
{
    // Strips spaces, tabs, CR and LF at both ends; empty or all-whitespace input gives "".
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Reads the request head; nullopt when the client sends nothing usable within a few seconds.
std::optional<StreamRequest> readRequest(int socket)
{
    // Received bytes accumulate until the blank line that ends the head. The read gives up after
    // 10 seconds, past 64 KiB of head, or when the peer closes or recv fails.
    std::string head;
    char chunk[2048];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || head.size() > 64 * 1024) {
            return std::nullopt;
        }
        pollfd descriptor{socket, POLLIN, 0};
        // Polling in 100 ms steps lets the deadline be checked even when the client sends nothing.
        if (::poll(&descriptor, 1, 100) <= 0) {
            continue;
        }
        const ssize_t count = ::recv(socket, chunk, sizeof chunk, 0);
        if (count <= 0) {
            return std::nullopt;
        }
        head.append(chunk, std::size_t(count));
    }
    // Bytes after the blank line are dropped. The first line is split on whitespace, so "GET
    // /live?x=1 HTTP/1.1" gives target "/live?x=1" and path "/live".
    std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
    std::string line;
    std::getline(lines, line);
    StreamRequest request;
    std::istringstream requestLine(trimmed(line));
    requestLine >> request.method >> request.target;
    request.path = request.target.substr(0, request.target.find('?'));
    // Each remaining line with a colon becomes a trimmed name/value pair, split at the first colon
    // so values such as URLs keep theirs. Lines without a colon are skipped, and repeated names
    // are all kept in order.
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        }
    }
    return request;
}

std::string formatSeconds(double seconds)
{
    std::ostringstream text;
    // Fixed notation with three decimals, so 1.0 becomes "1.000" for #EXTINF.
    text.setf(std::ios::fixed);
    text.precision(3);
    text << seconds;
    return text.str();
}

// Writes the scripted ICY body: audio with interleaved metadata blocks, burst, pacing, stall
// and close as asked.
void runIcyStream(const IcyStreamScript &script, bool withMetadata, StreamConnection &connection)
{
    // Metadata framing applies only when the caller says the client asked for it; an interval of 0
    // means no blocks at all.
    const std::size_t interval = withMetadata ? script.metaInterval : 0;
    const std::size_t writeSize = script.writeSize > 0 ? script.writeSize : 4096;
    std::size_t audioSent = 0;
    // untilBlock counts the audio bytes left before the next metadata block, and blockIndex
    // numbers the blocks from 0.
    std::size_t untilBlock = interval;
    std::size_t blockIndex = 0;
    std::string pending;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // These checks run before each write. closeAfter returns so that serve closes the socket,
        // and stallAfter holds the socket open without data. A non-looping script ends after one
        // pass, and empty audio stalls before the modulo by its size below.
        if (script.closeAfter && audioSent >= *script.closeAfter) {
            return;
        }
        if (script.stallAfter && audioSent >= *script.stallAfter) {
            return connection.stall();
        }
        if (!script.loop && audioSent >= script.audio.size()) {
            return;
        }
        if (script.audio.empty()) {
            return connection.stall();
        }
        // Build up to one write of wire bytes.
        pending.clear();
        std::size_t audioInWrite = 0;
        while (pending.size() < writeSize) {
            // A due block is a length byte counting 16-byte units, then the text NUL-padded to
            // that many units. The text is cut at 255*16 bytes so the count fits in a byte; a
            // 20-byte title gives length byte 2 and 32 bytes. Indexes absent from the map give a
            // single zero byte.
            if (interval > 0 && untilBlock == 0) {
                std::string block;
                if (auto found = script.metadata.find(blockIndex); found != script.metadata.end()) {
                    block = found->second.substr(0, 255 * 16);
                }
                const std::size_t blocks = (block.size() + 15) / 16;
                block.resize(blocks * 16, '\0');
                pending.push_back(static_cast<char>(blocks));
                pending += block;
                // The extra byte goes right after the chosen block and is not counted as audio, so
                // every later boundary the client expects is off by one.
                if (script.strayByteAfterBlock == blockIndex) {
                    pending.push_back('\x55');
                }
                untilBlock = interval;
                ++blockIndex;
                continue;
            }
            // The audio chunk is capped by the room left in this write, the bytes before the next
            // block, the stall and close points, and, without loop, the end of the audio.
            std::size_t limit = writeSize - pending.size();
            if (interval > 0) {
                limit = std::min(limit, untilBlock);
            }
            if (script.stallAfter) {
                limit = std::min(limit, *script.stallAfter - (audioSent + audioInWrite));
            }
            if (script.closeAfter) {
                limit = std::min(limit, *script.closeAfter - (audioSent + audioInWrite));
            }
            // Looping wraps through the modulo, so with 10000 audio bytes and 12000 sent, the copy
            // starts at 2000. The cap below stops each chunk at the end of the string.
            const std::size_t position = (audioSent + audioInWrite) % script.audio.size();
            if (!script.loop) {
                limit = std::min(limit, script.audio.size() - (audioSent + audioInWrite));
            }
            limit = std::min(limit, script.audio.size() - position);
            // A zero limit ends this write early, for instance at the stall or close point; the
            // checks at the top of the loop then end the stream.
            if (limit == 0) {
                break;
            }
            pending.append(script.audio, position, limit);
            audioInWrite += limit;
            if (interval > 0) {
                untilBlock -= limit;
            }
        }
        // Bytes beyond burstBytes are due at byteRate after start: with burst 1000, rate 16000 and
        // 9000 sent, this write waits until 0.5 s after start. The check uses the audio sent
        // before this write, so the write that crosses the burst goes at once. A false from pause
        // means the server is stopping, which ends the stream.
        if (script.byteRate > 0 && audioSent > script.burstBytes) {
            const double due = double(audioSent - script.burstBytes) / double(script.byteRate);
            const auto dueAt = start + std::chrono::microseconds(static_cast<long long>(due * 1e6));
            const auto now = std::chrono::steady_clock::now();
            if (dueAt > now &&
                !connection.pause(std::chrono::duration_cast<std::chrono::milliseconds>(dueAt - now))) {
                return;
            }
        }
        if (!pending.empty() && !connection.send(pending)) {
            return;
        }
        // audioSent advances only after a successful send and counts audio bytes only, not
        // metadata.
        audioSent += audioInWrite;
    }
}

} // namespace

std::string responseHead(const std::string &statusLine,
                         const std::vector<std::pair<std::string, std::string>> &headers)
{
    // Headers are written in the given order as "name: value" with CRLF line ends, followed by the
    // empty line; nothing is added or checked.
    std::string head = statusLine + "\r\n";
    for (const auto &[name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    return head + "\r\n";
}

std::string StreamRequest::header(const std::string &name) const
{
    // A linear case-insensitive search: the first match wins, and a missing header gives "".
    const std::string wanted = lowered(name);
    for (const auto &[key, value] : headers) {
        if (lowered(key) == wanted) {
            return value;
        }
    }
    return {};
}

// The stop flag, mutex and condition variable are references into the server, so a connection must
// not outlive it.
StreamConnection::StreamConnection(int socket, const bool &stopping, std::mutex &mutex,
                                   std::condition_variable &stopped)
    : m_socket(socket)
    , m_stopping(stopping)
    , m_mutex(mutex)
    , m_stopped(stopped)
{}

bool StreamConnection::send(std::string_view bytes)
{
    // Loops because ::send may write only part of the bytes, and checks the stop flag under the
    // mutex before each piece. MSG_NOSIGNAL turns a closed peer into a failed send instead of
    // SIGPIPE, and a zero or negative count returns false.
    while (!bytes.empty()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return false;
            }
        }
        const ssize_t count = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(std::size_t(count));
    }
    return true;
}

bool StreamConnection::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    // wait_for with a predicate returns true once m_stopping is set, hence the negation; spurious
    // wakeups keep waiting.
    return !m_stopped.wait_for(lock, duration, [this] { return m_stopping; });
}

void StreamConnection::stall()
{
    // Checks the peer every 50 ms, until it has closed or the server stops.
    while (!clientGone() && pause(std::chrono::milliseconds(50))) {
    }
}

bool StreamConnection::clientGone() const
{
    char byte;
    // Peeks one byte without blocking or consuming it. A count of 0 is an orderly close, EAGAIN
    // means still open with nothing to read, and any other error counts as gone; waiting data
    // counts as still there.
    const ssize_t count = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Starting m_untilBlock at the interval puts the first empty block after metaInterval bytes.
IcyFramedBody::IcyFramedBody(StreamConnection &connection, std::size_t metaInterval)
    : m_connection(connection)
    , m_metaInterval(metaInterval)
    , m_untilBlock(metaInterval)
{}

bool IcyFramedBody::sendHead()
{
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "audio/mpeg"}};
    if (m_metaInterval > 0)
        headers.emplace_back("icy-metaint", std::to_string(m_metaInterval));
    return m_connection.send(responseHead(m_metaInterval > 0 ? "ICY 200 OK" : "HTTP/1.0 200 OK", headers));
}

bool IcyFramedBody::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // Each piece stops at the block boundary. With 3000 bytes left until the block and 5000 to
        // send at interval 8192, that is 3000 bytes, one zero length byte, then 2000 bytes with
        // 6192 left.
        const std::size_t size = m_metaInterval > 0 ? std::min(bytes.size(), m_untilBlock) : bytes.size();
        if (!m_connection.send(bytes.substr(0, size)))
            return false;
        bytes.remove_prefix(size);
        if (m_metaInterval > 0 && (m_untilBlock -= size) == 0) {
            if (!m_connection.send(std::string_view("\0", 1)))
                return false;
            m_untilBlock = m_metaInterval;
        }
    }
    return true;
}

bool IcyFramedBody::sendZeros(std::optional<std::uint64_t> count)
{
    const std::string zeros(64 * 1024, '\0');
    // With no count, the loop ends only when a send fails. Otherwise the last chunk is cut to the
    // remainder, so 70000 goes as 65536 then 4464. Zeros go through send so the ICY framing still
    // applies.
    for (std::uint64_t sent = 0; !count || sent < *count;) {
        const std::size_t size =
            count ? std::size_t(std::min<std::uint64_t>(zeros.size(), *count - sent)) : zeros.size();
        if (!send(std::string_view(zeros).substr(0, size)))
            return false;
        sent += size;
    }
    return true;
}

std::string streamTitleBlock(const std::string &title)
{
    // Meant for an IcyStreamScript metadata entry; "Song" gives StreamTitle='Song';.
    return "StreamTitle='" + title + "';";
}

StreamServer::StreamServer()
{
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads back
    // into m_port. Failing to create, bind or listen throws, after closing the socket in the
    // latter two cases. The acceptor starts last, once m_port is set.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        throw std::runtime_error("socket() failed");
    }
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0) {
        ::close(m_listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

StreamServer::~StreamServer()
{
    {
        // Under the mutex, m_stopping is set and open worker sockets are shut down, so handlers
        // blocked in recv or send return, and notify_all wakes paused ones. The acceptor is joined
        // before the workers, so no worker is added while this loop iterates. Finished workers not
        // yet reaped are joined here too.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (Worker &worker : m_workers) {
            if (!worker.done) {
                ::shutdown(worker.socket, SHUT_RDWR);
            }
        }
        m_stopped.notify_all();
    }
    ::shutdown(m_listener, SHUT_RDWR);
    m_acceptor.join();
    ::close(m_listener);
    for (Worker &worker : m_workers) {
        worker.thread.join();
    }
}

std::string StreamServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void StreamServer::acceptLoop()
{
    for (;;) {
        pollfd descriptor{m_listener, POLLIN, 0};
        // The 100 ms timeout lets the stop flag be seen even when no one connects.
        const int ready = ::poll(&descriptor, 1, 100);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return;
            }
        }
        if (ready <= 0) {
            continue;
        }
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        // TCP_NODELAY sends small writes at once, so metadata and paced chunks leave when written.
        const int yes = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        std::lock_guard lock(m_mutex);
        // Finished workers are joined and dropped on each new connection, so the list holds little
        // beyond live connections. The stop check is repeated because the destructor may have
        // started after the first check.
        reapFinished();
        if (m_stopping) {
            ::close(socket);
            return;
        }
        // std::list keeps this Worker's address stable for the lambda while other entries are
        // erased.
        Worker &worker = m_workers.emplace_back();
        worker.socket = socket;
        worker.thread = std::thread([this, &worker] { serve(&worker); });
    }
}

void StreamServer::reapFinished()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done) {
            // done is only set as the worker's last step, so this join returns promptly.
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void StreamServer::serve(Worker *worker)
{
    // Every request that parses is recorded, including ones that get 404, while an unparsed one
    // gets no response. The handler is copied out under the lock and runs without it, so a long
    // stream does not block other connections or route().
    StreamConnection connection(worker->socket, m_stopping, m_mutex, m_stopped);
    if (auto request = readRequest(worker->socket)) {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(*request);
            if (auto found = m_routes.find(request->path); found != m_routes.end()) {
                handler = found->second;
            }
        }
        if (handler) {
            handler(*request, connection);
        } else {
            connection.send(responseHead("HTTP/1.0 404 Not Found", {{"Content-Length", "0"}}));
        }
    }
    // Closing and setting done together under the mutex keeps the destructor from shutting down a
    // descriptor already closed here.
    std::lock_guard lock(m_mutex);
    ::shutdown(worker->socket, SHUT_RDWR);
    ::close(worker->socket);
    worker->done = true;
}

void StreamServer::route(const std::string &path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // A later route for the same path replaces the earlier one for any connection that arrives
    // afterwards.
    m_routes[path] = std::move(handler);
}

void StreamServer::serveText(const std::string &path, const std::string &body, const std::string &contentType,
                             const std::string &statusLine,
                             std::vector<std::pair<std::string, std::string>> headers)
{
    // Content-Type and Content-Length come before the caller's headers; the whole response is
    // built once and captured by the handler.
    headers.insert(headers.begin(),
                   {{"Content-Type", contentType}, {"Content-Length", std::to_string(body.size())}});
    const std::string response = responseHead(statusLine, headers) + body;
    route(path,
          [response](const StreamRequest &, StreamConnection &connection) { connection.send(response); });
}

void StreamServer::serveStatus(const std::string &path, const std::string &statusLine)
{
    const std::string response = responseHead(statusLine, {{"Content-Length", "0"}});
    route(path,
          [response](const StreamRequest &, StreamConnection &connection) { connection.send(response); });
}

void StreamServer::serveRedirect(const std::string &path, const std::string &location, int status)
{
    // The reason phrase is "Moved" whatever the status code.
    const std::string response = responseHead("HTTP/1.1 " + std::to_string(status) + " Moved",
                                              {{"Location", location}, {"Content-Length", "0"}});
    route(path,
          [response](const StreamRequest &, StreamConnection &connection) { connection.send(response); });
}

void StreamServer::serveIcy(const std::string &path, IcyStreamScript script)
{
    route(path, [script = std::move(script)](const StreamRequest &request, StreamConnection &connection) {
        // Metadata is framed only when the client sent "Icy-MetaData: 1" and the script has an
        // interval; otherwise the same audio goes unframed, with no icy-metaint. Script headers
        // follow Content-Type in their given order.
        const bool withMetadata = request.header("Icy-MetaData") == "1" && script.metaInterval > 0;
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", script.contentType}};
        headers.insert(headers.end(), script.headers.begin(), script.headers.end());
        if (withMetadata) {
            headers.emplace_back("icy-metaint", std::to_string(script.metaInterval));
        }
        if (connection.send(responseHead(script.statusLine, headers))) {
            runIcyStream(script, withMetadata, connection);
        }
    });
}

void StreamServer::serveHls(const std::string &prefix, HlsScript script)
{
    const std::string lineEnd = script.crlf ? "\r\n" : "\n";
    // A live window is measured from this call, not from the first request.
    const auto started = std::chrono::steady_clock::now();
    const auto shared = std::make_shared<const HlsScript>(std::move(script));

    // The master lists media.m3u8 and other.m3u8, but only media.m3u8 gets a route below, so
    // other.m3u8 is answered with 404.
    const std::string master = "#EXTM3U" + lineEnd + "#EXT-X-VERSION:3" + lineEnd +
                               "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"" + lineEnd +
                               "media.m3u8" + lineEnd + "#EXT-X-STREAM-INF:BANDWIDTH=64000" + lineEnd +
                               "other.m3u8" + lineEnd;
    serveText(prefix + "master.m3u8", master, shared->playlistType);

    route(prefix + "media.m3u8", [shared, started, lineEnd](const StreamRequest &,
                                                            StreamConnection &connection) {
        const HlsScript &hls = *shared;
        const std::size_t count = hls.segments.size();
        std::size_t first = 0;
        std::size_t last = count == 0 ? 0 : count - 1;
        if (hls.live) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // The live window ends at window-1 plus the whole segment durations elapsed and holds
            // window entries. For window 5, 1 s segments and 2.4 s elapsed, it lists sequences 2
            // to 6 with media sequence 2. Sequence numbers keep growing while contents cycle
            // through sequence % count.
            last = hls.window - 1 + static_cast<std::size_t>(std::floor(elapsed / hls.segmentSeconds));
            first = last + 1 >= hls.window ? last + 1 - hls.window : 0;
        }
        // The target duration is segmentSeconds rounded up, so 1.5 gives 2.
        std::string body = "#EXTM3U" + lineEnd + "#EXT-X-VERSION:3" + lineEnd + "#EXT-X-TARGETDURATION:" +
                           std::to_string(static_cast<int>(std::ceil(hls.segmentSeconds))) + lineEnd +
                           "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + lineEnd;
        // With no segments the playlist has no entries; a non-live one lists every segment and
        // ends with #EXT-X-ENDLIST.
        for (std::size_t sequence = first; count > 0 && sequence <= last; ++sequence) {
            body += "#EXTINF:" + formatSeconds(hls.segmentSeconds) + "," +
                    hls.segments[sequence % count].extinfInfo + lineEnd + "seg" + std::to_string(sequence) +
                    ".ts" + lineEnd;
        }
        if (!hls.live) {
            body += "#EXT-X-ENDLIST" + lineEnd;
        }
        connection.send(responseHead("HTTP/1.1 200 OK", {{"Content-Type", hls.playlistType},
                                                         {"Content-Length", std::to_string(body.size())},
                                                         {"Connection", "close"}}) +
                        body);
    });

    // A live script gets window + 600 segment routes, enough for 600 steps of the window; names
    // past that get 404. No routes are made when there are no segments.
    const std::size_t segmentRoutes = shared->live ? shared->window + 600 : shared->segments.size();
    for (std::size_t sequence = 0; sequence < segmentRoutes && !shared->segments.empty(); ++sequence) {
        route(prefix + "seg" + std::to_string(sequence) + ".ts",
              [shared, sequence](const StreamRequest &, StreamConnection &connection) {
                  const std::string &bytes = shared->segments[sequence % shared->segments.size()].bytes;
                  connection.send(
                      responseHead("HTTP/1.1 200 OK", {{"Content-Type", shared->segmentType},
                                                       {"Content-Length", std::to_string(bytes.size())},
                                                       {"Connection", "close"}}) +
                      bytes);
              });
    }
}

std::vector<StreamRequest> StreamServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned, so the caller reads it without the lock.
    return m_requests;
}

std::size_t StreamServer::requestCount(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return std::count_if(m_requests.begin(), m_requests.end(),
                         [&](const StreamRequest &request) { return request.path == path; });
}

std::size_t StreamServer::openConnections() const
{
    std::lock_guard lock(m_mutex);
    // Counts workers whose serve has not finished; finished workers that are not yet reaped are
    // left out.
    return std::count_if(m_workers.begin(), m_workers.end(),
                         [](const Worker &worker) { return !worker.done; });
}

} // namespace TestSupport
