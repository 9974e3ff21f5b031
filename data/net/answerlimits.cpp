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
    // Received counts what arrived; what waits unread may be more once a compressed body is inflated.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maximumBytes, end](qint64 received, qint64) {
                         const qint64 arrived = std::max(received, reply->bytesAvailable());
                         if (arrived > maximumBytes)
                             end(QStringLiteral("more than %1 bytes arrived").arg(maximumBytes));
                     });
}

} // namespace AnswerLimits
