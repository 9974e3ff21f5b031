#include "data/net/answerlimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace AnswerLimits {

namespace {
constexpr qint64 readBufferMargin = mebibyte;
}

void abortWhenLarger(QNetworkReply *reply, qint64 maximumBytes,
                     std::function<void(const QString &reason, qint64 receivedBytes)> exceeded)
{
    auto ended = std::make_shared<bool>(false);
    const auto end = [reply, ended, exceeded = std::move(exceeded)](const QString &reason, qint64 received) {
        if (*ended || !reply->isRunning())
            return;
        *ended = true;
        if (exceeded)
            exceeded(reason, received);
        reply->abort();
    };
    const auto checkAnnounced = [reply, maximumBytes, end] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maximumBytes)
            end(QStringLiteral("%1 bytes announced, at most %2 admitted").arg(announced).arg(maximumBytes),
                reply->bytesAvailable());
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkAnnounced);
    // Qt holds its readyRead back while more pieces are queued from its network thread, so a
    // sender faster than this thread could have its whole body taken in before any check ran.
    // With the read buffer a little past the limit, Qt stops taking the body in there, and the
    // check sees it. (Not one byte past: Qt may stop up to a piece short of its buffer.)
    reply->setReadBufferSize(maximumBytes + readBufferMargin);
    const auto checkArrived = [reply, maximumBytes, end](qint64 received) {
        // What waits unread may be more than what was received once a compressed body is inflated.
        const qint64 taken = std::max(received, reply->bytesAvailable());
        if (taken > maximumBytes)
            end(QStringLiteral("more than %1 bytes arrived").arg(maximumBytes), taken);
    };
    // Qt sends download progress at most every 150 ms, so a fast sender can finish a whole body
    // between two reports; every piece that arrives is announced by readyRead.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [checkArrived] { checkArrived(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [checkArrived](qint64 received, qint64) { checkArrived(received); });
}

void abortAtDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline,
                     std::function<void(qint64 receivedBytes)> passed)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, passed = std::move(passed)] {
        if (!reply->isRunning())
            return;
        if (passed)
            passed(reply->bytesAvailable());
        reply->abort();
    });
    timer->start(deadline);
}

} // namespace AnswerLimits
