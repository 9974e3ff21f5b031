#pragma once

#include "data/net/answerlimits.h"
#include "data/net/httperror.h"

#include <QQmlNetworkAccessManagerFactory>
#include <QString>
#include <chrono>
#include <optional>

class QNetworkReply;

// What the image cache holds to; see ImageCacheFactory.
struct ImageCacheLimits
{
    qint64 cacheBytes = 314'572'800; // 300 MiB
    qint64 pictureBytes = AnswerLimits::picture;
    int picturesWrittenAtOnce = 6; // as many as Qt loads from one host at once
    // Longest a picture may load, however its bytes trickle: about as long as a listener waits for a
    // logo, far below a backend answer's deadline.
    std::chrono::milliseconds deadline{15'000};
    // Pictures of one host loading in a place at once: as many connections as Qt opens to one host.
    int picturesPerHost = 6;
    // A picture that takes in less than `stallBytes` over `stallAfter` has stalled: it leaves its
    // place to the next picture of its host and loads on outside the places. A byte now and then
    // does not keep a place either.
    std::chrono::milliseconds stallAfter{2'000};
    qint64 stallBytes = 1024;
    // Stalled pictures of one host loading on at once; past that the one that stalled first is given up.
    int stalledPerHost = 6;
};

// Why the image cache's manager ended a picture itself, and what the client had taken in by then.
struct PictureEnding
{
    HttpError::Kind kind; // TooLarge, DeadlinePassed, or TimedOut for a stalled picture given up
    qint64 receivedBytes = 0;
};

// Every image the QML loads goes through a disk cache "com.quenby.datacache" of 300 MiB in the
// program's XDG cache folder.
//
// - A picture may bring at most `pictureBytes`: one that announces or brings more is ended there,
//   shows as not loaded and leaves nothing in the cache.
// - The folder never holds more than `cacheBytes`, pictures being written included: at most
//   `picturesWrittenAtOnce` pictures are written into it at a time (each at most `pictureBytes`),
//   and what is kept stays below the rest. Further pictures load without being kept.
// - Pictures wait for a place here, not in Qt: at most `picturesPerHost` pictures of one host load
//   in a place at a time. Qt would queue the rest on its six connections to that host, where a host
//   that trickles some of its pictures keeps the others waiting, their deadline passing before they
//   are even asked for. Pictures of other hosts never wait for these places, nor do pictures the
//   cache holds fresh, and a host that answered over HTTP/2 (every picture on one connection) has
//   no limit.
// - A picture that stalls (see ImageCacheLimits) gives its place to the next one of its host at
//   once and loads on beside the places, so a healthy picture waits for trickling ones asked for
//   before it one stall's span for each `picturesPerHost` of them, not their deadline. At most `stalledPerHost` stalled pictures of a host load on; past that the
//   one that stalled first is ended. A stalled picture that takes up its bytes again still shows.
// - Every picture is ended `deadline` after it began loading, stalled or not.
// Qt opens at most six connections to one host for each network access manager, so the pictures
// of a host load through as many managers as their connections take (two with these limits), and a
// picture given a place never queues in Qt behind a stalled one's connection.
class ImageCacheFactory : public QQmlNetworkAccessManagerFactory
{
public:
    using Limits = ImageCacheLimits;
    static constexpr qint64 maximumBytes = ImageCacheLimits().cacheBytes;

    // The cache in `folder`; empty: "<XDG cache>/pellarin/com.quenby.datacache".
    explicit ImageCacheFactory(QString folder = QString(), Limits limits = Limits());

    QNetworkAccessManager *create(QObject *parent) override;
    QString folder() const { return m_folder; }
    const Limits &limits() const { return m_limits; }

    // The most the cache keeps of finished pictures: the whole limit less what pictures being
    // written may take (each picture's stored headers included).
    static qint64 keptBytes(const Limits &limits);

    static QString defaultFolder();

    // Why the manager ended `reply` itself; none when it did not.
    static std::optional<PictureEnding> endingOf(const QNetworkReply *reply);

private:
    QString m_folder;
    Limits m_limits;
};
