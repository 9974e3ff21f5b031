/*
 * Keeps the listener's own stations in the model store, their PNG logos in a folder under the data
 * folder, and their two-way synchronisation with the account on the backend. A sync run is a chain
 * of callbacks: uploadEach sends each pending record through uploadStation and uploadLogo, then
 * downloadStations hands the reply to mergeEach, which may fetch logos through downloadLogo, and
 * finishRun ends the run and starts a queued one. Whether a record still has to be sent is derived
 * from its syncDate differing from its updated_at. Edits write the logo first and put the old file
 * back when the store refuses the record. The stream chosen for each station is kept as a separate
 * SelectedStreamModel record.
 */
#include "services/userstations/userstationmanager.h"

#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/records/imagemodel.h"
#include "data/store/modelcontainer.h"
#include "data/store/selectedstreammodel.h"
#include "data/util/diagnostics.h"
#include "data/util/notificationcenter.h"
#include "data/util/privatefiles.h"
#include "playback/core/streamresolver.h"
#include "services/stations/accounttoken.h"
#include "services/stations/backendlocale.h"
#include "services/stations/listmove.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>

namespace {

// Order value given to every station made by createStation.
constexpr qint64 orderOfNewStation = 1000;

// The backend took the upload: a whole reply came back with 200, 201 or 304. An exchange that
// ended without a complete reply (no connection, time-out, cut off) is not taken as accepted, so
// the record stays to be sent; the backend answers a repeat of what it already has with 304.
bool isAccepted(const HttpResponse<QByteArray> &response)
{
    // An unacceptable status or content type still means a whole reply arrived, so its status is
    // examined below. Any other error kind is treated as no reply at all.
    if (!response.succeeded()) {
        const HttpError::Kind kind = response.error().kind();
        if (kind != HttpError::Kind::UnacceptableStatus && kind != HttpError::Kind::UnacceptableContentType)
            return false;
    }
    const std::optional<int> status = response.statusCode();
    // With no status code, the optional compares unequal to every number, so the upload counts as
    // not accepted.
    return status == 200 || status == 201 || status == 304;
}

QString logoFileName(const QString &ids)
{
    // Example: ids "AB12" gives "AB12.png".
    return ids + QStringLiteral(".png");
}

// A change made here after the last date agreed with the backend, not yet taken by it.
bool isPending(const RadioUserItemModel &station)
{
    // Both dates are optional. Two missing dates compare equal, so such a record is not pending.
    // uploadStation uses the same comparison to decide whether to send.
    return station.syncDate() != station.updated_at();
}

// When the record was last changed on the device that changed it.
std::optional<QDateTime> changeDate(const RadioUserItemModel &station)
{
    // A record without updated_at falls back to its last agreed date.
    return station.updated_at() ? station.updated_at() : station.syncDate();
}

} // namespace

UserStationManager *UserStationManager::shared()
{
    // The function-local static creates the manager once, on the first call. The resolver goes
    // back through shared() rather than capturing `created`.
    static UserStationManager *const manager = [] {
        auto *created =
            new UserStationManager(Dependencies{&sharedModelContainer().mainContext(), &sharedHTTPSession(),
                                                AccountToken::defaultAccount(), defaultApplicationSupport()});
        StreamResolver::setResolver([](const RadioItemPtr &station) {
            return UserStationManager::shared()->fetchSelectedStream(station);
        });
        return created;
    }();
    return manager;
}

QString UserStationManager::defaultApplicationSupport()
{
    return QFileInfo(ModelContainer::defaultFilePath()).absolutePath();
}

UserStationManager::UserStationManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_token(new AccountToken(m_dependencies.account, this))
    , m_needReload(m_dependencies.now())
{
    // Queued, so the handler runs from the event loop and not inside the signal's emitter.
    connect(m_token, &AccountToken::tokenAssigned, this, &UserStationManager::onTokenAssigned,
            Qt::QueuedConnection);
    // Also queued: a token that is already present starts a sync once the event loop runs, after
    // construction has returned, without waiting for a new assignment.
    QMetaObject::invokeMethod(
        this, [this] { onTokenAssigned(m_token->token()); }, Qt::QueuedConnection);

    m_changeDebounce.setSingleShot(true);
    m_changeDebounce.setInterval(m_dependencies.changeDebounce);
    // The single-shot timer is restarted by every setNeedReload, so the notification is posted
    // only after a quiet interval (2000 ms by default). Starting it here posts one notification
    // after start-up.
    connect(&m_changeDebounce, &QTimer::timeout, this,
            [] { NotificationCenter::shared().post(QStringLiteral("UserStationsDidChange")); });
    m_changeDebounce.start();
}

UserStationManager::~UserStationManager() = default;

void UserStationManager::setNeedReload(const QDateTime &stamp)
{
    m_needReload = stamp;
    emit needReloadChanged();
    // Restarting pushes the pending notification back by a full interval.
    m_changeDebounce.start();
}

void UserStationManager::onTokenAssigned(const QString &token)
{
    // An empty token means no account, so no backend request is made.
    if (!token.isEmpty())
        syncUserStations();
}

// --- Synchronisation

void UserStationManager::syncUserStations(Done done)
{
    // Any number of requests during a run fold into one further run, and all their callbacks wait
    // for that run.
    if (m_syncRunning) {
        m_syncRequestedAgain = true;
        if (done)
            m_nextWaiters.append(std::move(done));
        return;
    }
    QList<Done> waiters;
    if (done)
        waiters.append(std::move(done));
    startRun(std::move(waiters));
}

void UserStationManager::startRun(QList<Done> waiters)
{
    // A failed fetch gives an empty list: nothing is uploaded, but the download and merge still
    // happen.
    m_syncRunning = true;
    m_currentWaiters = std::move(waiters);
    const QList<RadioUserItemModelPtr> stations =
        m_dependencies.context->fetch<RadioUserItemModel>().valueOr({});
    uploadEach(stations, 0, [this] { downloadStations([this] { finishRun(); }); });
}

void UserStationManager::finishRun()
{
    // Waiters are taken and the flag is cleared before they run. A waiter that calls
    // syncUserStations therefore starts a run directly, and the check below then skips a second
    // start.
    const QList<Done> waiters = std::exchange(m_currentWaiters, {});
    m_syncRunning = false;
    emit syncFinished();
    for (const Done &waiter : waiters)
        waiter();
    if (m_syncRequestedAgain && !m_syncRunning) {
        m_syncRequestedAgain = false;
        startRun(std::exchange(m_nextWaiters, {}));
    }
}

void UserStationManager::uploadEach(QList<RadioUserItemModelPtr> stations, qsizetype index, Done done)
{
    // The list is copied into each continuation, and index walks it one reply at a time.
    if (index >= stations.size()) {
        done();
        return;
    }
    const RadioUserItemModelPtr station = stations.at(index);
    uploadStation(station, [this, stations, index, done] { uploadEach(stations, index + 1, done); });
}

HttpRequest UserStationManager::authorizedRequest(HttpRequest request) const
{
    // The token is read when each request is built, so a token assigned mid-run applies to later
    // requests.
    request.header("Authorization", QByteArrayLiteral("Bearer ") + m_token->token().toUtf8())
        .header("Accept", "application/json")
        .validate();
    return request;
}

void UserStationManager::uploadStation(const RadioUserItemModelPtr &station, Done done)
{
    // A record already in step is skipped without any request.
    if (station->syncDate() == station->updated_at()) {
        done();
        return;
    }
    const auto body = station->encode(JSONEncoder());
    // A record that cannot be encoded is logged and skipped; the chain goes on to the next record.
    if (!body) {
        printDiagnostic(body.error().description());
        done();
        return;
    }
    // What was sent is what the backend accepts: an edit or removal made meanwhile stays to be sent.
    const std::optional<QDateTime> sentUpdate = station->updated_at();
    const bool sentRemoval = station->isRemoved() == true;
    HttpRequest request = authorizedRequest(
        HttpRequest::post(backendAddress(*m_dependencies.session, QStringLiteral("/userstations/station"))));
    request.jsonBody(QJsonDocument(body.value()));
    m_dependencies.session->send(
        request, this,
        [this, station, sentUpdate, sentRemoval, done](const HttpResponse<QByteArray> &response) {
            // syncDate takes the updated_at that was sent. If the listener edited the record
            // meanwhile, updated_at now differs, so the record stays pending.
            if (isAccepted(response)) {
                station->setSyncDate(sentUpdate);
                if (sentRemoval) {
                    // An accepted removal deletes the record from the store for good. A refused
                    // one keeps it, marked removed, for the next run.
                    m_dependencies.context->remove(station);
                    (void)m_dependencies.context->save();
                }
            }
            // A removed station has no logo to send.
            if (sentRemoval) {
                printDiagnostic(response.debugDescription());
                done();
                return;
            }
            // The logo is sent after every sent edit, whether or not the record was accepted.
            uploadLogo(station, [response, done] {
                printDiagnostic(response.debugDescription());
                done();
            });
        });
}

void UserStationManager::uploadLogo(const RadioUserItemModelPtr &station, Done done)
{
    const std::optional<QString> path = logoFileURL(station);
    QFile file(path.value_or(QString()));
    // No path or an unreadable file, for example a station that never had a logo, means nothing to
    // upload.
    if (!path || !file.open(QIODevice::ReadOnly)) {
        done();
        return;
    }
    // The file bytes travel as base64 under the station's ids.
    const ImageModel logo{QString::fromLatin1(file.readAll().toBase64()), station->ids().value_or(QString())};
    const auto body = logo.encode(JSONEncoder());
    if (!body) {
        done();
        return;
    }
    HttpRequest request = authorizedRequest(
        HttpRequest::post(backendAddress(*m_dependencies.session, QStringLiteral("/userstations/image"))));
    request.jsonBody(QJsonDocument(body.value()));
    // The logo reply's outcome is not examined; the chain continues regardless.
    m_dependencies.session->send(request, this, [done](const HttpResponse<QByteArray> &) { done(); });
}

void UserStationManager::downloadStations(Done done)
{
    const HttpRequest request = authorizedRequest(
        HttpRequest::get(backendAddress(*m_dependencies.session, QStringLiteral("/userstations/stations"))));
    m_dependencies.session->sendDecodingArray<RadioUserItemModel>(
        request, sharedJSONDecoder(), this,
        [this, done](const HttpResponse<QList<RadioUserItemModelPtr>> &response) {
            printDiagnostic(response.debugDescription());
            // A failed download leaves the local records untouched and just ends the run.
            if (!response.succeeded()) {
                done();
                return;
            }
            mergeStations(response.value(), done);
        });
}

void UserStationManager::mergeStations(const QList<RadioUserItemModelPtr> &downloaded, Done done)
{
    const auto locals = m_dependencies.context->fetch<RadioUserItemModel>();
    // If the local records cannot be fetched, no merge is attempted.
    if (!locals) {
        (void)m_dependencies.context->save();
        done();
        return;
    }
    mergeEach(downloaded, 0, locals.value(), std::move(done));
}

void UserStationManager::mergeEach(QList<RadioUserItemModelPtr> downloaded, qsizetype index,
                                   QList<RadioUserItemModelPtr> locals, Done done)
{
    // One save covers all the merges of the reply that were not already saved along the way.
    if (index >= downloaded.size()) {
        (void)m_dependencies.context->save();
        done();
        return;
    }
    const RadioUserItemModelPtr remote = downloaded.at(index);
    // next carries the updated list of local records to the following element.
    auto next = [this, downloaded, index, done](QList<RadioUserItemModelPtr> stillLocal) {
        mergeEach(downloaded, index + 1, std::move(stillLocal), done);
    };
    // Records are matched by ids. Two records that both lack ids compare equal and match.
    const auto match = std::find_if(locals.cbegin(), locals.cend(), [&](const RadioUserItemModelPtr &local) {
        return local->ids() == remote->ids();
    });
    if (match == locals.cend()) {
        // A record whose isRemoved is missing counts as removed here and is not inserted.
        if (remote->isRemoved() != false) {
            next(locals);
            return;
        }
        // Counted as local from here on, so a second copy in the same reply is not inserted again.
        // A station new to this device brings its logo along.
        m_dependencies.context->insert(remote);
        locals.append(remote);
        downloadLogo(remote, [locals, next] { next(locals); });
        return;
    }
    const RadioUserItemModelPtr local = *match;
    // The local record stays as it is and, if pending, is sent in the next run.
    if (!remoteWins(*local, *remote)) {
        next(locals);
        return;
    }
    if (remote->isRemoved() == true) {
        // removeStation marks the record removed and deletes its logo. The record is then deleted
        // from the store, so it is not uploaded as a removal.
        removeStation(local);
        m_dependencies.context->remove(local);
        (void)m_dependencies.context->save();
        locals.removeOne(local);
        next(locals);
        return;
    }
    // The listener may change the station while its logo comes; that change is the newer one.
    const std::optional<QDateTime> decidedOn = local->updated_at();
    downloadLogo(local, [local, remote, locals, next, decidedOn] {
        // The merge applies only if the local record was not edited while the logo was
        // downloading. updated_at is set to the remote syncDate, so the record is in step and not
        // pending.
        if (local->updated_at() == decidedOn) {
            local->setName(remote->name());
            local->setStream(remote->stream());
            local->setSyncDate(remote->syncDate());
            local->setUpdated_at(remote->syncDate());
            // A removal made here before the other device's edit gives way to that edit.
            if (local->isRemoved() == true)
                local->setIsRemoved(false);
        }
        next(locals);
    });
}

bool UserStationManager::remoteWins(const RadioUserItemModel &local, const RadioUserItemModel &remote) const
{
    // A change made here and not yet taken by the backend is kept unless the downloaded record
    // was changed after it: it is never replaced by an older state, and stays to be sent.
    if (isPending(local)) {
        const std::optional<QDateTime> localChange = changeDate(local);
        const std::optional<QDateTime> remoteChange = changeDate(remote);
        return !localChange || (remoteChange && *remoteChange >= *localChange);
    }
    // With nothing pending here, a remote removal always wins.
    if (remote.isRemoved() == true)
        return true;
    // A remote record without syncDate counts as changed now, so it wins unless the local syncDate
    // lies in the future. A local record without syncDate always loses.
    const QDateTime remoteDate = remote.syncDate().value_or(m_dependencies.now());
    return !local.syncDate() || *local.syncDate() < remoteDate;
}

void UserStationManager::downloadLogo(const RadioUserItemModelPtr &station, Done done)
{
    // Without ids the query asks for an empty id.
    const QString ids = station->ids().value_or(QString());
    // A logo the listener sets (or a removal) while this one is on the way is not overwritten.
    const std::optional<QDateTime> requestedOn = station->updated_at();
    HttpRequest request = authorizedRequest(
        HttpRequest::get(backendAddress(*m_dependencies.session, QStringLiteral("/userstations/image"))));
    request.query(QStringLiteral("id"), ids).printAsCurl();
    m_dependencies.session->sendDecoding<ImageModel>(
        request, sharedJSONDecoder(), this,
        [this, station, ids, requestedOn, done](const HttpResponse<ImageModel> &response) {
            printDiagnostic(response.debugDescription());
            // If updated_at changed after the request, the listener's own logo or removal is
            // newer, so the downloaded one is discarded.
            if (response.succeeded() && station->updated_at() != requestedOn) {
                printDiagnostic(
                    QStringLiteral("Logo of \"%1\" changed here meanwhile; the download is dropped")
                        .arg(ids));
            } else if (response.succeeded()) {
                // The file is named after the station that asked, whatever name the reply carries,
                // so a logo never lands on another station or outside the logo folder.
                if (response.value().name != ids)
                    printDiagnostic(QStringLiteral("Logo reply names \"%1\"; stored for \"%2\"")
                                        .arg(response.value().name, ids));
                saveDownloadedLogo(response.value().image, ids);
            }
            done();
        });
}

bool UserStationManager::saveDownloadedLogo(const QString &base64, const QString &name)
{
    // An empty image string writes nothing, so an existing logo stays.
    if (base64.isEmpty())
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !isSafeFileName(logoFileName(name)) || name.isEmpty())
        return false;
    return writeLogoFile(logoFileName(name), *decoded);
}

// --- Editing

RadioUserItemModelPtr UserStationManager::createStation(const QString &name, const QString &stream,
                                                        const std::optional<QImage> &image)
{
    auto station = std::make_shared<RadioUserItemModel>();
    // ids is a fresh UUID in upper case without braces.
    station->setIds(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QDateTime created = m_dependencies.now();
    station->setCreated_at(created);
    station->setUpdated_at(m_dependencies.now());
    station->setName(name);
    station->setStream(stream);
    station->setIsRemoved(false);
    // The agreed date lies a day before creation, so it differs from updated_at and the station is
    // pending. The next sync uploads it. Example: created at 12:00 local time on day N gives
    // syncDate 12:00 local on day N−1, stored as UTC.
    station->setSyncDate(created.toLocalTime().addDays(-1).toUTC());
    station->setOrder(orderOfNewStation);
    // The flag is reset so that it describes only this edit.
    m_changeFoundStoreInUse = false;
    // The logo first: a station whose logo could not be written is not made at all.
    const QString fileName = logoFileName(*station->ids());
    // The logo is written before the record exists, so a failure leaves nothing in the store.
    if (image && !saveLogo(*image, fileName, logoSize))
        return nullptr;
    m_dependencies.context->insert(station);
    if (!saveStore()) {
        // Removes the logo file this call just wrote.
        if (image)
            restoreLogoFile(fileName, std::nullopt);
        return nullptr;
    }
    return station;
}

bool UserStationManager::updateStation(const QString &name, const QString &stream,
                                       const std::optional<QImage> &image,
                                       const RadioUserItemModelPtr &station)
{
    // The logo first, keeping the one it replaces until the record is stored as well.
    const QString fileName = logoFileName(station->ids().value_or(QString()));
    std::optional<QByteArray> previousLogo;
    m_changeFoundStoreInUse = false;
    if (image) {
        // previousLogo is empty when the station had no logo file; restoring then removes the new
        // file.
        previousLogo = readLogoFile(fileName);
        if (!saveLogo(*image, fileName, logoSize))
            return false;
    }
    station->setName(name);
    station->setStream(stream);
    // The new updated_at makes the station pending for the next sync.
    station->setUpdated_at(m_dependencies.now());
    if (!saveStore()) {
        if (image)
            restoreLogoFile(fileName, previousLogo);
        return false;
    }
    return true;
}

bool UserStationManager::removeStation(const RadioUserItemModelPtr &station)
{
    station->setIsRemoved(true);
    station->setUpdated_at(m_dependencies.now());
    // The logo file is removed only after the removal is stored. The record stays, marked removed,
    // until the backend accepts it.
    if (!saveStore())
        return false;
    if (const std::optional<QString> path = logoFileURL(station))
        QFile::remove(*path);
    return true;
}

bool UserStationManager::moveStations(const QList<qsizetype> &sources, qsizetype destination,
                                      const QList<RadioUserItemModelPtr> &stations)
{
    const QList<RadioUserItemModelPtr> moved = movedList(stations, sources, destination);
    // Positions are renumbered from 0 in the shown order. Only stations whose order actually
    // changed get a new updated_at and become pending. Example: moving index 3 to 0 renumbers
    // positions 0–3, while 4 and later keep their order.
    for (qsizetype position = 0; position < moved.size(); ++position) {
        const RadioUserItemModelPtr &station = moved.at(position);
        const std::optional<qint64> previous = station->order();
        station->setOrder(position);
        if (previous != position)
            station->setUpdated_at(m_dependencies.now());
    }
    return saveStore();
}

bool UserStationManager::saveStore()
{
    // The listener's change is refused while another program holds the store, and the screen says so.
    const StoreResult<void> saved = m_dependencies.context->save(ModelContext::WhenInUse::refuse);
    // The flag is true only for the in-use error; any other failure or a success clears it.
    m_changeFoundStoreInUse = !saved && saved.error().kind() == StoreError::Kind::inUse;
    // Another program's lock the store says once, when it is first met.
    if (!saved && !m_changeFoundStoreInUse)
        printDiagnostic(QStringLiteral("Own stations could not be saved: ") + saved.error().description());
    return saved.ok();
}

bool UserStationManager::isSafeFileName(const QString &fileName)
{
    // A leading dot would make a hidden file of a station without ids (".png").
    return !fileName.isEmpty() && !fileName.startsWith(QLatin1Char('.')) &&
           !fileName.contains(QLatin1String("..")) && !fileName.contains(QLatin1Char('/')) &&
           !fileName.contains(QLatin1Char('\\')) && !fileName.contains(QChar(u'\0'));
}

std::optional<QString> UserStationManager::logoFolder() const
{
    // Without a data folder there are no logos: every logo operation returns none or false.
    if (m_dependencies.applicationSupport.isEmpty())
        return std::nullopt;
    return QDir(m_dependencies.applicationSupport).filePath(logoFolderName);
}

std::optional<QString> UserStationManager::logoFileURL(const RadioUserItemModel *station) const
{
    if (!station || !station->ids())
        return std::nullopt;
    const QString fileName = logoFileName(*station->ids());
    const std::optional<QString> folder = logoFolder();
    // Empty ids or a refused name give no path, so a logo is never looked up outside the folder.
    if (!folder || station->ids()->isEmpty() || !isSafeFileName(fileName))
        return std::nullopt;
    return QDir(*folder).filePath(fileName);
}

bool UserStationManager::writeLogoFile(const QString &fileName, const QByteArray &bytes)
{
    const std::optional<QString> folder = logoFolder();
    if (!folder || !isSafeFileName(fileName))
        return false;
    if (!PrivateFiles::makeFolder(*folder)) {
        printDiagnostic(QStringLiteral("Ошибка при создании папки: ") + *folder);
        return false;
    }
    const QString path = QDir(*folder).filePath(fileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any old logo in place.
    QSaveFile file(path);
    // Qt 6.4's commit() does not see a failure of its own last flush (a full disk): it would put
    // an empty file in place of the logo. The flush is checked first.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit()) {
        printDiagnostic(QStringLiteral("Ошибка при сохранении изображения: ") + file.errorString());
        return false;
    }
    printDiagnostic(path);
    return true;
}

bool UserStationManager::saveLogo(const QImage &image, const QString &fileName, std::optional<QSize> size)
{
    // The folder is checked first, so no encoding work is done when the image cannot be stored.
    if (!logoFolder() || image.isNull())
        return false;
    const QImage drawn = size ? resizeImage(image, *size) : image;
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes into png, which is then stored whole through writeLogoFile.
    buffer.open(QIODevice::WriteOnly);
    if (drawn.isNull() || !drawn.save(&buffer, "PNG"))
        return false;
    return writeLogoFile(fileName, png);
}

std::optional<QByteArray> UserStationManager::readLogoFile(const QString &fileName) const
{
    const std::optional<QString> folder = logoFolder();
    if (!folder || !isSafeFileName(fileName))
        return std::nullopt;
    QFile file(QDir(*folder).filePath(fileName));
    // A missing logo file gives none; restoreLogoFile then removes the new file instead of writing
    // one back.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void UserStationManager::restoreLogoFile(const QString &fileName, const std::optional<QByteArray> &previous)
{
    const std::optional<QString> folder = logoFolder();
    if (!folder || !isSafeFileName(fileName))
        return;
    if (previous)
        writeLogoFile(fileName, *previous);
    else
        QFile::remove(QDir(*folder).filePath(fileName));
}

QImage UserStationManager::resizeImage(const QImage &image, const QSize &size)
{
    if (image.size() == size)
        return image;
    // The image is stretched to exactly `size` without keeping its aspect ratio.
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    // Source mode copies the image's alpha as it is instead of blending it over the transparent
    // fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return drawn;
}

// --- The chosen stream per station

RadioStreamPtr UserStationManager::fetchSelectedStream(const RadioItemPtr &station) const
{
    return StreamResolver::selectedStreamFromStore(*m_dependencies.context, station);
}

RadioStreamPtr UserStationManager::resolveSelectedStream(const RadioItemPtr &station,
                                                         const SelectedStreamModel *record)
{
    // A missing station or no stored choice gives none, not the first stream.
    if (!station || !record)
        return nullptr;
    const RadioStreamPtr first = station->streams().isEmpty() ? nullptr : station->streams().first();
    const std::optional<QString> chosen = record->idStream();
    // A record without a chosen id, or an id not among the station's streams, falls back to the
    // first stream. A station with no streams gives none.
    if (!chosen)
        return first;
    for (const RadioStreamPtr &stream : station->streams()) {
        if (stream && stream->id() == *chosen)
            return stream;
    }
    return first;
}

void UserStationManager::saveSelectedStream(const RadioStreamPtr &stream, const RadioItemPtr &station)
{
    if (!station || !stream)
        return;
    const QString stationId = station->id();
    FetchDescriptor<SelectedStreamModel> descriptor;
    descriptor.predicate = [stationId](const SelectedStreamModel &record) {
        return record.idStation() == stationId;
    };
    // A failed fetch counts as no record, so a new one is inserted.
    const QList<std::shared_ptr<SelectedStreamModel>> records =
        m_dependencies.context->fetch(descriptor).valueOr({});
    if (records.isEmpty())
        m_dependencies.context->insert(std::make_shared<SelectedStreamModel>(stationId, stream->id()));
    else
        records.first()->setIdStream(stream->id());
    (void)m_dependencies.context->save();
}
