#pragma once

#include "data/net/httprequest.h"
#include "data/records/radioitemmodel.h"
#include "data/records/radiostreammodel.h"
#include "data/store/radiouseritemmodel.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class AccountToken;
class HTTPSession;
class ModelContext;
class SelectedStreamModel;

// The listener's own stations: editing, order and PNG logos in the logo folder, the two-way
// synchronisation with the account on the backend, and the stream chosen for each station.
// Main thread only.
//
// Synchronisation runs one at a time: a run asked for while one is under way is made once that
// one has ended (several such requests make one more run). Every non-empty assignment of the
// account's token starts a run. A record counts as sent only when the backend answered with 200,
// 201 or 304; an edit made while its upload is on the way stays to be sent. When both sides
// changed a station, the newer change wins by the two change dates: a change made here after the
// last agreed date (an edit or a removal) stays pending against an older downloaded record.
class UserStationManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime needReload READ needReload WRITE setNeedReload NOTIFY needReloadChanged)

public:
    struct Dependencies
    {
        ModelContext *context = nullptr;
        HTTPSession *session = nullptr;
        QObject *account = nullptr; // has the text property "token"
        QString applicationSupport; // the program's data folder; empty when there is none
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::chrono::milliseconds changeDebounce{2000};
    };

    using Done = std::function<void()>;

    static inline const QString logoFolderName = QStringLiteral("QuenbyLogo");
    static inline const QSize logoSize{160, 85};

    // The shared instance; it also becomes the player's source of the chosen stream.
    static UserStationManager *shared();
    // The program's data folder, which holds the logo folder.
    static QString defaultApplicationSupport();

    explicit UserStationManager(Dependencies dependencies, QObject *parent = nullptr);
    ~UserStationManager() override;

    QDateTime needReload() const { return m_needReload; }
    // The list screen's change stamp; "UserStationsDidChange" follows once it stays for the debounce time.
    void setNeedReload(const QDateTime &stamp);

    // --- Synchronisation

    // Uploads every record that is not in step, then downloads and merges the account's records.
    // `done` runs when the run that covers this request has ended.
    void syncUserStations(Done done = {});
    bool isSyncRunning() const { return m_syncRunning; }
    void uploadStation(const RadioUserItemModelPtr &station, Done done);
    void uploadLogo(const RadioUserItemModelPtr &station, Done done);
    void downloadStations(Done done);
    void mergeStations(const QList<RadioUserItemModelPtr> &downloaded, Done done);
    void downloadLogo(const RadioUserItemModelPtr &station, Done done);
    // Writes a downloaded logo as the file `name` + ".png" in the logo folder; false when nothing was
    // written.
    bool saveDownloadedLogo(const QString &base64, const QString &name);

    // --- Editing

    // Each edit is stored at once, its logo (when it brings one) with it. When the logo cannot be
    // written or the store refuses the record, the edit is taken back (the records show what is
    // stored), no logo file changes, and the result says so: none, or false.
    RadioUserItemModelPtr createStation(const QString &name, const QString &stream,
                                        const std::optional<QImage> &image = std::nullopt);
    bool updateStation(const QString &name, const QString &stream, const std::optional<QImage> &image,
                       const RadioUserItemModelPtr &station);
    bool removeStation(const RadioUserItemModelPtr &station);
    // Renumbers `stations` (as shown) after moving the ones at `sources` in front of `destination`.
    bool moveStations(const QList<qsizetype> &sources, qsizetype destination,
                      const QList<RadioUserItemModelPtr> &stations);
    // The last of these changes that failed did because another program held a lock on the store.
    bool changeFoundStoreInUse() const { return m_changeFoundStoreInUse; }

    // The station's logo file (which may not exist); none without a station, a usable `ids` or a data folder.
    std::optional<QString> logoFileURL(const RadioUserItemModel *station) const;
    std::optional<QString> logoFileURL(const RadioUserItemModelPtr &station) const
    {
        return logoFileURL(station.get());
    }
    // Writes `image` as PNG under `fileName` in the logo folder, replacing the old file only once
    // the new one is complete. False when it is not written (no folder, an image that cannot be
    // encoded, a folder or disk that takes no file): the old file, if any, stays as it was.
    [[nodiscard]] bool saveLogo(const QImage &image, const QString &fileName,
                                std::optional<QSize> size = std::nullopt);
    // The image stretched to `size`; the same image when it already has that size.
    static QImage resizeImage(const QImage &image, const QSize &size);
    // True for a name that can only mean one file inside the logo folder, and not a hidden one.
    static bool isSafeFileName(const QString &fileName);

    // --- The chosen stream per station

    RadioStreamPtr fetchSelectedStream(const RadioItemPtr &station) const;
    static RadioStreamPtr resolveSelectedStream(const RadioItemPtr &station,
                                                const SelectedStreamModel *record);
    void saveSelectedStream(const RadioStreamPtr &stream, const RadioItemPtr &station);

signals:
    void needReloadChanged();
    // A synchronisation run has ended.
    void syncFinished();

private:
    void onTokenAssigned(const QString &token);
    void startRun(QList<Done> waiters);
    void finishRun();
    void uploadEach(QList<RadioUserItemModelPtr> stations, qsizetype index, Done done);
    void mergeEach(QList<RadioUserItemModelPtr> downloaded, qsizetype index,
                   QList<RadioUserItemModelPtr> locals, Done done);
    // Whether a downloaded record replaces (or removes) the matching one of this device.
    bool remoteWins(const RadioUserItemModel &local, const RadioUserItemModel &remote) const;
    HttpRequest authorizedRequest(HttpRequest request) const;
    std::optional<QString> logoFolder() const;
    bool writeLogoFile(const QString &fileName, const QByteArray &bytes);
    std::optional<QByteArray> readLogoFile(const QString &fileName) const;
    // Puts back the logo an edit replaced, or removes the one it added (`previous` none).
    void restoreLogoFile(const QString &fileName, const std::optional<QByteArray> &previous);
    bool saveStore();

    Dependencies m_dependencies;
    bool m_changeFoundStoreInUse = false;
    AccountToken *m_token = nullptr;
    QDateTime m_needReload;
    QTimer m_changeDebounce;

    bool m_syncRunning = false;
    bool m_syncRequestedAgain = false;
    QList<Done> m_currentWaiters;
    QList<Done> m_nextWaiters;
};
