#include "data/net/answerlimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <memory>

namespace AnswerLimits {

void abortWhenLarger(QNetworkReply *reply, qint64 maximumBytes,
                     std::function<void(const QString &reason)> exceeded)
{
    auto ended = std::make_shared<bool>(false);
    const auto end = [reply, ended, exceeded = std::move(exceeded)](const QString &reason) {
        if (*ended || !reply->isRunning())
            return;
        *ended = true;
        if (exceeded)
            exceeded(reason);
        reply->abort();
    };
    const auto checkAnnounced = [reply, maximumBytes, end] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maximumBytes)
            end(QStringLiteral("%1 bytes announced, at most %2 admitted").arg(announced).arg(maximumBytes));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkAnnounced);
    const auto checkArrived = [reply, maximumBytes, end](qint64 received) {
        // What waits unread may be more than what was received once a compressed body is inflated.
        if (std::max(received, reply->bytesAvailable()) > maximumBytes)
            end(QStringLiteral("more than %1 bytes arrived").arg(maximumBytes));
    };
    // Qt sends download progress at most every 150 ms, so a fast sender can finish a whole body
    // between two reports; every piece that arrives is announced by readyRead.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [checkArrived] { checkArrived(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [checkArrived](qint64 received, qint64) { checkArrived(received); });
}

} // namespace AnswerLimits
