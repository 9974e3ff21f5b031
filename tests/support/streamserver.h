#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace TestSupport {

// One request as the fake stream server received it.
struct StreamRequest
{
    std::string method;
    std::string target; // path with query, as sent
    std::string path;   // without query
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (compared without regard to case), or "".
    std::string header(const std::string &name) const;
};

// The client side of one connection, handed to a route's handler on the connection's thread.
class StreamConnection
{
public:
    StreamConnection(int socket, const bool &stopping, std::mutex &mutex, std::condition_variable &stopped);

    // Writes all bytes; false once the client has gone or the server is stopping.
    bool send(std::string_view bytes);
    // Waits; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds duration);
    // Keeps the connection open without sending until the client closes it or the server stops.
    void stall();
    bool clientGone() const;

private:
    int m_socket;
    const bool &m_stopping;
    std::mutex &m_mutex;
    std::condition_variable &m_stopped;
};

// Everything a Shoutcast/Icecast-like stream route does, chosen by the test.
struct IcyStreamScript
{
    std::string statusLine = "ICY 200 OK";
    std::string contentType = "audio/mpeg";
    std::vector<std::pair<std::string, std::string>> headers; // e.g. {"icy-name", "Jazz"}, in order
    std::string audio;                                        // the audio bytes; repeated when `loop`
    bool loop = true;
    // Audio bytes between metadata blocks; announced as icy-metaint and used only when the
    // client asked with "Icy-MetaData: 1".
    std::size_t metaInterval = 0;
    // Metadata block texts by block index (0 = after the first metaInterval audio bytes), sent as
    // raw bytes and NUL-padded; every other block is empty (length byte 0), as Icecast does.
    std::map<std::size_t, std::string> metadata;
    std::size_t burstBytes = 0;            // audio bytes sent at once before pacing starts
    std::size_t byteRate = 0;              // audio bytes per second after the burst; 0 = unpaced
    std::size_t writeSize = 0;             // largest single write (wire bytes); 0 = 4096
    std::optional<std::size_t> stallAfter; // audio bytes after which nothing more is sent
    std::optional<std::size_t> closeAfter; // audio bytes after which the connection closes
    // One stray byte sent after this metadata block: from then on every length byte the client
    // reads lies in the audio, and what it takes for blocks is audio (an ICY desync).
    std::optional<std::size_t> strayByteAfterBlock;
};

// A response's status line and header lines, ending with the blank line.
std::string responseHead(const std::string &statusLine,
                         const std::vector<std::pair<std::string, std::string>> &headers);

// The body of an audio/mpeg stream, plain or with ICY framing: an empty metadata block follows
// every `metaInterval` bytes sent (none when 0). Every send is false once the client has gone.
class IcyFramedBody
{
public:
    IcyFramedBody(StreamConnection &connection, std::size_t metaInterval);

    // The response's head: "ICY 200 OK" announcing the interval, or a plain HTTP/1.0 one.
    bool sendHead();
    bool send(std::string_view bytes);
    // `count` zero bytes, or zeros without end when none is given.
    bool sendZeros(std::optional<std::uint64_t> count);

private:
    StreamConnection &m_connection;
    std::size_t m_metaInterval;
    std::size_t m_untilBlock;
};

// A StreamTitle block as stations send it.
std::string streamTitleBlock(const std::string &title);

// Segments and timing of an HLS route set.
struct HlsSegmentScript
{
    std::string bytes;
    std::string extinfInfo; // the text after the comma of #EXTINF (a title, or attributes and a title)
};

struct HlsScript
{
    std::vector<HlsSegmentScript> segments; // repeated in a live stream
    double segmentSeconds = 1.0;            // declared duration and, when live, the pace
    bool live = true;                       // sliding window without #EXT-X-ENDLIST; else all with it
    std::size_t window = 5;                 // segments listed by a live playlist
    bool crlf = false;
    std::string playlistType = "application/vnd.apple.mpegurl";
    std::string segmentType = "video/mp2t";
};

// A small HTTP server on 127.0.0.1 with an ephemeral port, running on its own threads (one for
// accepting, one per connection) so that a caller blocked in a network open does not starve it.
// Routes are matched by path; unknown paths get 404. Destruction closes every connection and
// joins every thread.
class StreamServer
{
public:
    using Handler = std::function<void(const StreamRequest &, StreamConnection &)>;

    StreamServer();
    ~StreamServer();
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string &path) const;

    void route(const std::string &path, Handler handler);
    // A complete response: status line, Content-Type, extra headers, body, then close.
    void serveText(const std::string &path, const std::string &body, const std::string &contentType,
                   const std::string &statusLine = "HTTP/1.0 200 OK",
                   std::vector<std::pair<std::string, std::string>> headers = {});
    void serveStatus(const std::string &path, const std::string &statusLine);
    void serveRedirect(const std::string &path, const std::string &location, int status = 302);
    void serveIcy(const std::string &path, IcyStreamScript script);
    // `prefix` + "master.m3u8" (one variant), "media.m3u8" and "seg<N>.ts"; the playlists use
    // relative addresses. A live window starts when serveHls() is called.
    void serveHls(const std::string &prefix, HlsScript script);

    std::vector<StreamRequest> requests() const;
    std::size_t requestCount(const std::string &path) const;
    // Connections whose handler is still running.
    std::size_t openConnections() const;

private:
    struct Worker
    {
        int socket = -1;
        bool done = false;
        std::thread thread;
    };

    void acceptLoop();
    void serve(Worker *worker);
    void reapFinished();

    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<std::string, Handler> m_routes;
    std::vector<StreamRequest> m_requests;
    std::list<Worker> m_workers;
    std::thread m_acceptor;
};

} // namespace TestSupport
