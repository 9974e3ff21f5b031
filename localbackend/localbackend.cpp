/*
 * Provides an in-memory backend served through HttpCore. Each request is recorded and classified
 * into an Endpoint by its method and path. A fault scripted for that endpoint may then alter the
 * request's answer, which comes from a Catalogue of stations, countries and settings or from
 * per-user account state. Accounts keep a salted PBKDF2 password key, favourites, own-station
 * records and logo images, and m_tokens maps each bearer token to an account name. Faults
 * registered with fail are matched in registration order by takeFault, then either replace the
 * answer or change the normal one in applyFault. Change dates come from a clock that setClock can
 * replace.
 */
#include "localbackend/localbackend.h"

#include "localbackend/generatedstreams.h"
#include "localbackend/pngimage.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace localbackend {
namespace {

// The same iteration count is used when a user is added and again at login, so both derive
// comparable 32-byte keys.
constexpr int passwordIterations = 4096;
// Favourites without an order sort with this value, after explicit orders below 1000.
constexpr qint64 unorderedFavorite = 1000; // where a favourite without an order sorts

QString formatDate(const QDateTime &date)
{
    // Qt::ISODate leaves out milliseconds, so stored dates lose sub-second precision and are
    // written in UTC with a trailing Z.
    return date.toUTC().toString(Qt::ISODate);
}

// The dates the backend can store and serve again: years 1 to 9999, which ISO 8601 text holds.
bool isServableMilliseconds(double milliseconds)
{
    // The bounds are computed once and compared as doubles, because JSON numbers arrive as
    // doubles.
    static const double first = double(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    static const double last =
        double(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch());
    return std::isfinite(milliseconds) && milliseconds >= first && milliseconds <= last;
}

// ISO 8601 text or integer milliseconds since 1970, as the program sends dates.
std::optional<QDateTime> parseDate(const QJsonValue &value)
{
    if (value.isString()) {
        // Accepts text with or without milliseconds and converts any offset to UTC. Unparsable
        // text and out-of-range numbers both give nullopt, and the cast to qint64 drops fractional
        // milliseconds.
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (date.isValid())
            return date.toUTC();
    } else if (value.isDouble() && isServableMilliseconds(value.toDouble())) {
        return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC);
    }
    return std::nullopt;
}

// A number of milliseconds that no date the backend can serve has (1e300): refused with 400, as
// storing it would leave the account with a record that no client can read back.
bool isDateOutOfRange(const QJsonValue &value)
{
    // Text never counts as out of range here. Callers that then use parseDate treat unparsable
    // text as if no date had been sent.
    return value.isDouble() && !isServableMilliseconds(value.toDouble());
}

std::optional<QJsonObject> jsonObject(const QByteArray &body)
{
    // Arrays, scalars and invalid JSON all give nullopt, because only an object is accepted.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

Response error(int status, const QString &reason)
{
    // Every error body has the form {"reason": "..."} with the given status.
    return Response::jsonValue(QJsonObject{{"reason", reason}}, status);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // Fills count/4 32-bit words. The counts used here, 16 and 32, are multiples of four, so every
    // byte is filled.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

QByteArray passwordKey(const QString &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              passwordIterations, 32);
}

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Every byte is examined whatever the position of the first difference, so the running time
    // depends only on the length.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype index = 0; index < a.size(); ++index)
        difference |= static_cast<unsigned char>(a[index] ^ b[index]);
    return difference == 0;
}

// Removes the listed keys at every depth of nested objects and arrays. Each child is taken out,
// changed and written back, because QJsonValue children are edited as copies. Scalars are left
// unchanged.
void removeKeys(QJsonValue &value, const QStringList &keys)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (const QString &key : keys)
            object.remove(key);
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue child = it.value();
            removeKeys(child, keys);
            it.value() = child;
        }
        value = object;
    } else if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype index = 0; index < array.size(); ++index) {
            QJsonValue child = array.at(index);
            removeKeys(child, keys);
            array.replace(index, child);
        }
        value = array;
    }
}

QString hexColour(const Rgb &colour)
{
    // Each component becomes two lowercase hex digits with zero padding: red 255, green 16 and
    // blue 0 give "ff1000".
    return QStringLiteral("%1%2%3")
        .arg(colour.red, 2, 16, QLatin1Char('0'))
        .arg(colour.green, 2, 16, QLatin1Char('0'))
        .arg(colour.blue, 2, 16, QLatin1Char('0'));
}

QJsonObject favoriteJson(const FavoriteEntry &entry)
{
    return QJsonObject{
        {"id", entry.stationId},
        {"order", entry.order ? QJsonValue(*entry.order) : QJsonValue(QJsonValue::Null)},
        {"isfavorite", entry.isFavorite},
        {"modificationdate", formatDate(entry.modificationDate)},
    };
}

// The language a request asks for: the segment of "/stations/<language>/...", the end of a links
// type ("quenby_macos_ru"), a "lang" query item, else the first language of Accept-Language (sent
// by the program's HTTP client from the system's language). Lower case; empty when none is named.
QString languageOf(const Request &request)
{
    // The path segment wins over the query and the header, so "/stations/DE/search" gives "de". An
    // Accept-Language of "fr-CA,fr;q=0.9" gives "fr".
    static const QRegularExpression stationPath(QStringLiteral("^/stations/([^/]+)/"));
    const QRegularExpressionMatch station = stationPath.match(request.path);
    if (station.hasMatch())
        return station.captured(1).toLower();
    const QString type = request.queryValue(QStringLiteral("type"));
    // A type without an underscore is not taken as a language, and the lookup falls through to
    // "lang".
    if (type.contains(QLatin1Char('_')))
        return type.section(QLatin1Char('_'), -1).toLower();
    const QString lang = request.queryValue(QStringLiteral("lang"));
    if (!lang.isEmpty())
        return lang.toLower();
    const QString accepted = QString::fromLatin1(request.header("Accept-Language"));
    return accepted.section(QLatin1Char(','), 0, 0)
        .section(QLatin1Char(';'), 0, 0)
        .section(QLatin1Char('-'), 0, 0)
        .trimmed()
        .toLower();
}

} // namespace

QString endpointName(Endpoint endpoint)
{
    // These names are for diagnostics only; every value not listed reads as "unknown".
    switch (endpoint) {
    case Endpoint::TrackLookup:
        return QStringLiteral("track lookup");
    case Endpoint::Login:
        return QStringLiteral("login");
    case Endpoint::Signup:
        return QStringLiteral("signup");
    case Endpoint::Me:
        return QStringLiteral("profile");
    case Endpoint::UpdateCheck:
        return QStringLiteral("update check");
    case Endpoint::Donations:
        return QStringLiteral("donations");
    case Endpoint::Links:
        return QStringLiteral("links");
    case Endpoint::Search:
        return QStringLiteral("search");
    case Endpoint::Countries:
        return QStringLiteral("countries");
    case Endpoint::StationByCode:
        return QStringLiteral("station by code");
    case Endpoint::Favorites:
        return QStringLiteral("favourites");
    case Endpoint::FavoriteUpload:
        return QStringLiteral("favourite upload");
    case Endpoint::UserStationUpload:
        return QStringLiteral("own station upload");
    case Endpoint::UserStationImageUpload:
        return QStringLiteral("own station logo upload");
    case Endpoint::UserStations:
        return QStringLiteral("own stations");
    case Endpoint::UserStationImage:
        return QStringLiteral("own station logo");
    case Endpoint::Picture:
        return QStringLiteral("picture");
    case Endpoint::Page:
        return QStringLiteral("page");
    case Endpoint::Stream:
        return QStringLiteral("stream");
    case Endpoint::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The reason may be empty; applyFault then uses the standard reason phrase for the status.
Fault Fault::withStatus(int status, const QString &reason)
{
    Fault fault;
    fault.kind = Kind::Status;
    fault.status = status;
    fault.reason = reason;
    return fault;
}

Fault Fault::unauthorized(const QString &reason)
{
    return withStatus(401, reason);
}

Fault Fault::notModified()
{
    // applyFault sends a 304 without a body.
    return withStatus(304);
}

// The body is sent as given under a JSON content type, without being checked.
Fault Fault::reply(int status, const QByteArray &jsonBody)
{
    Fault fault;
    fault.kind = Kind::Reply;
    fault.status = status;
    fault.body = jsonBody;
    return fault;
}

Fault Fault::malformedJson()
{
    Fault fault;
    fault.kind = Kind::MalformedJson;
    return fault;
}

Fault Fault::missingDates(const QStringList &keys)
{
    Fault fault;
    fault.kind = Kind::MissingDates;
    fault.dateKeys = keys;
    return fault;
}

Fault Fault::delayed(std::chrono::milliseconds wait)
{
    Fault fault;
    fault.kind = Kind::Delay;
    fault.delay = wait;
    return fault;
}

Fault Fault::timeOut()
{
    Fault fault;
    fault.kind = Kind::TimeOut;
    return fault;
}

Fault Fault::closeConnection()
{
    Fault fault;
    fault.kind = Kind::CloseConnection;
    return fault;
}

LocalBackend::LocalBackend(QObject *parent)
    : LocalBackend(Catalogue::builtIn(), parent)
{}

// The update, donation and link lists are copied from the catalogue once, here. The core's handler
// captures this, so requests are answered by handle. The default clock gives the current UTC time.
LocalBackend::LocalBackend(Catalogue catalogue, QObject *parent)
    : QObject(parent)
    , m_catalogue(std::move(catalogue))
    , m_updateEntries(m_catalogue.update())
    , m_donations(m_catalogue.donations())
    , m_links(m_catalogue.links())
    , m_core(std::make_unique<HttpCore>([this](const Request &request) { return handle(request); }))
    , m_streams(std::make_unique<GeneratedStreams>(m_catalogue.localStreams()))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{}

LocalBackend::~LocalBackend() = default;

bool LocalBackend::listen(quint16 port)
{
    return m_core->listen(port);
}

quint16 LocalBackend::port() const
{
    return m_core->port();
}

QUrl LocalBackend::baseUrl() const
{
    return m_core->baseUrl();
}

QString LocalBackend::url(const QString &pathAndQuery) const
{
    return baseUrl().toString() + pathAndQuery;
}

void LocalBackend::closeConnections()
{
    m_core->closeConnections();
}

bool LocalBackend::prepareStreams(QString *error)
{
    return m_streams->prepare(error);
}

void LocalBackend::fail(Endpoint endpoint, const Fault &fault, int times, RequestFilter when)
{
    // A count of zero registers nothing. A negative count is never decremented by takeFault, so
    // that fault stays until clearFaults. An empty filter matches every request.
    if (times != 0)
        m_faults.append(ScriptedFault{endpoint, fault, times, std::move(when)});
}

LocalBackend::RequestFilter LocalBackend::withQueryValue(const QString &key, const QString &value)
{
    return [key, value](const Request &request) {
        // Checking hasQueryItem first keeps a request without the key from matching an empty
        // value.
        return request.queryItems().hasQueryItem(key) && request.queryValue(key) == value;
    };
}

void LocalBackend::clearFaults()
{
    m_faults.clear();
}

void LocalBackend::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

bool LocalBackend::addUser(const QString &username, const QString &password)
{
    // Names are stored in lower case, so names that differ only in letter case collide and the
    // second one is refused.
    const QString key = username.toLower();
    // HTTP Basic credentials end the user name at the first ":", so such a name could never sign in.
    if (key.isEmpty() || key.contains(QLatin1Char(':')) || password.isEmpty() || m_accounts.contains(key))
        return false;
    Account account;
    account.username = key;
    account.salt = randomBytes(16);
    account.passwordKey = passwordKey(password, account.salt);
    m_accounts.insert(key, account);
    return true;
}

QStringList LocalBackend::users() const
{
    QStringList names = m_accounts.keys();
    names.sort();
    return names;
}

QString LocalBackend::issueToken(const QString &username)
{
    const QString key = username.toLower();
    // An unknown user gets an empty string. Each call adds a new token, and earlier tokens stay
    // valid.
    return m_accounts.contains(key) ? issueTokenFor(key) : QString();
}

QStringList LocalBackend::tokens(const QString &username) const
{
    // QHash::keys(value) scans every token to collect those of this user.
    return m_tokens.keys(username.toLower());
}

void LocalBackend::revokeTokens(const QString &username)
{
    const QString key = username.toLower();
    // erase returns the next iterator, which lets entries be removed while walking the hash.
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (it.value() == key)
            it = m_tokens.erase(it);
        else
            ++it;
    }
}

QString LocalBackend::userForToken(const QString &token) const
{
    return m_tokens.value(token);
}

QList<FavoriteEntry> LocalBackend::favorites(const QString &username) const
{
    // An unknown user gives a default Account, and so an empty list.
    return m_accounts.value(username.toLower()).favorites;
}

void LocalBackend::setFavorite(const QString &username, const FavoriteEntry &entry)
{
    auto account = m_accounts.find(username.toLower());
    if (account == m_accounts.end())
        return;
    // The entry with the same station id is replaced; otherwise the new entry is appended. Unknown
    // users are ignored.
    for (FavoriteEntry &existing : account->favorites) {
        if (existing.stationId == entry.stationId) {
            existing = entry;
            return;
        }
    }
    account->favorites.append(entry);
}

bool LocalBackend::setFavorites(const QString &username, const QList<FavoriteEntry> &entries)
{
    auto account = m_accounts.find(username.toLower());
    if (account == m_accounts.end())
        return false;
    // Replaces the whole list as given, duplicates included.
    account->favorites = entries;
    return true;
}

QList<QJsonObject> LocalBackend::userStations(const QString &username) const
{
    return m_accounts.value(username.toLower()).userStations;
}

void LocalBackend::setUserStation(const QString &username, const QJsonObject &record)
{
    auto account = m_accounts.find(username.toLower());
    if (account == m_accounts.end())
        return;
    // Records are matched by their "ids" text. A record without "ids" has an empty one and matches
    // another such record.
    const QString ids = record.value("ids").toString();
    for (QJsonObject &existing : account->userStations) {
        if (existing.value("ids").toString() == ids) {
            existing = record;
            return;
        }
    }
    account->userStations.append(record);
}

std::optional<QByteArray> LocalBackend::userStationImage(const QString &username, const QString &ids) const
{
    const auto account = m_accounts.constFind(username.toLower());
    // nullopt tells an image that is absent from a stored empty one.
    if (account == m_accounts.constEnd() || !account->images.contains(ids))
        return std::nullopt;
    return account->images.value(ids);
}

void LocalBackend::setUserStationImage(const QString &username, const QString &ids, const QByteArray &png)
{
    auto account = m_accounts.find(username.toLower());
    if (account != m_accounts.end())
        account->images.insert(ids, png);
}

QList<Request> LocalBackend::requests(Endpoint endpoint) const
{
    QList<Request> matching;
    // Recorded requests are classified again on each call, through the same endpointOf that handle
    // uses.
    for (const Request &request : m_requests) {
        if (endpointOf(request) == endpoint)
            matching.append(request);
    }
    return matching;
}

Endpoint LocalBackend::endpointOf(const Request &request)
{
    // The pattern covers the whole path. Its fourth call, favoriteall, falls through below to
    // Favorites.
    static const QRegularExpression stationPath(
        QStringLiteral("^/stations/[^/]+/(search|country|getid|favoriteall)$"));
    const QString &path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    // Each path matches only with its method, so for example a POST to "/users/me" is Unknown and
    // answered with 404.
    if (get && path == QLatin1String("/am/ru/track"))
        return Endpoint::TrackLookup;
    if (post && path == QLatin1String("/users/login"))
        return Endpoint::Login;
    if (post && path == QLatin1String("/users/signup"))
        return Endpoint::Signup;
    if (get && path == QLatin1String("/users/me"))
        return Endpoint::Me;
    if (get && path == QLatin1String("/settings/get"))
        return Endpoint::UpdateCheck;
    if (get && path == QLatin1String("/settings/donations"))
        return Endpoint::Donations;
    if (get && path == QLatin1String("/settings/links"))
        return Endpoint::Links;
    if (post && path == QLatin1String("/stations/favorite"))
        return Endpoint::FavoriteUpload;
    if (get) {
        const QRegularExpressionMatch match = stationPath.match(path);
        if (match.hasMatch()) {
            const QString call = match.captured(1);
            if (call == QLatin1String("search"))
                return Endpoint::Search;
            if (call == QLatin1String("country"))
                return Endpoint::Countries;
            if (call == QLatin1String("getid"))
                return Endpoint::StationByCode;
            return Endpoint::Favorites;
        }
    }
    if (post && path == QLatin1String("/userstations/station"))
        return Endpoint::UserStationUpload;
    if (post && path == QLatin1String("/userstations/image"))
        return Endpoint::UserStationImageUpload;
    if (get && path == QLatin1String("/userstations/stations"))
        return Endpoint::UserStations;
    if (get && path == QLatin1String("/userstations/image"))
        return Endpoint::UserStationImage;
    // Picture covers whole prefix families; picture() still answers 404 for artwork paths outside
    // its stricter pattern.
    if (get &&
        (path.startsWith(QLatin1String("/radiologos/")) || path.startsWith(QLatin1String("/country/")) ||
         path.startsWith(QLatin1String("/icons/")) || path.startsWith(QLatin1String("/artwork/"))))
        return Endpoint::Picture;
    if (get && (path == QLatin1String("/projects") || path.startsWith(QLatin1String("/track/"))))
        return Endpoint::Page;
    if (get && path.startsWith(QLatin1String("/streams/")))
        return Endpoint::Stream;
    return Endpoint::Unknown;
}

void LocalBackend::setRequestRecordLimit(qsizetype limit)
{
    // A negative limit counts as zero, and the oldest records are dropped to fit the new limit.
    m_requestRecordLimit = std::max<qsizetype>(limit, 0);
    if (m_requests.size() > m_requestRecordLimit)
        m_requests.remove(0, m_requests.size() - m_requestRecordLimit);
}

void LocalBackend::record(const Request &request)
{
    // A limit of zero turns recording off. Otherwise the oldest record makes room for the new one.
    if (m_requestRecordLimit == 0)
        return;
    if (m_requests.size() >= m_requestRecordLimit)
        m_requests.removeFirst();
    m_requests.append(request);
    if (!m_keepsRequestBodies)
        m_requests.last().body.clear();
}

Response LocalBackend::handle(const Request &request)
{
    // Recording comes first, so requests() also lists requests whose answers a fault changed.
    record(request);
    const Endpoint endpoint = endpointOf(request);
    Response response;
    if (const std::optional<Fault> fault = takeFault(endpoint, request)) {
        // For these kinds the real answer is never computed, so its side effects, such as signup
        // creating an account, do not happen. The other kinds run the real handler, so a
        // CloseConnection fault on login still issues a token.
        const bool replacesAnswer = fault->kind == Fault::Kind::Status || fault->kind == Fault::Kind::Reply ||
                                    fault->kind == Fault::Kind::TimeOut;
        response = applyFault(*fault, replacesAnswer ? Response() : answer(endpoint, request));
    } else {
        response = answer(endpoint, request);
    }
    // Aborted and unanswered requests are reported with status 0. A delayed answer reports its
    // status at once.
    const bool answered = response.behaviour == Response::Behaviour::Respond ||
                          response.behaviour == Response::Behaviour::CloseMidBody ||
                          response.behaviour == Response::Behaviour::TakeOver;
    emit served(request, answered ? response.status : 0);
    return response;
}

// Takes the first registered fault that matches the endpoint and the filter. With times 2, the
// first match counts 2 to 1 and keeps the fault; the second counts 1 to 0 and removes it.
std::optional<Fault> LocalBackend::takeFault(Endpoint endpoint, const Request &request)
{
    for (qsizetype index = 0; index < m_faults.size(); ++index) {
        ScriptedFault &scripted = m_faults[index];
        if (scripted.endpoint != endpoint || (scripted.when && !scripted.when(request)))
            continue;
        const Fault fault = scripted.fault;
        if (scripted.remaining > 0 && --scripted.remaining == 0)
            m_faults.removeAt(index);
        return fault;
    }
    return std::nullopt;
}

Response LocalBackend::applyFault(const Fault &fault, Response normal)
{
    switch (fault.kind) {
    case Fault::Kind::Status:
        // 304 and 204 go out with no body, as those statuses carry none.
        if (fault.status == 304 || fault.status == 204)
            return Response::empty(fault.status);
        return error(fault.status,
                     fault.reason.isEmpty() ? QString::fromLatin1(reasonPhrase(fault.status)) : fault.reason);
    case Fault::Kind::Reply:
        return Response::json(fault.body, fault.status);
    case Fault::Kind::TimeOut:
        return Response::neverAnswer();
    case Fault::Kind::CloseConnection:
        // Cut off inside the body: a connection dropped before any answer would be sent again by
        // HTTP clients that retry on a dead kept-alive connection.
        normal.behaviour = Response::Behaviour::CloseMidBody;
        return normal;
    case Fault::Kind::Delay:
        normal.delay = fault.delay;
        return normal;
    case Fault::Kind::MalformedJson:
        // Halves the body, so the 7-byte {"a":1} becomes {"a. An empty body becomes "{", so the
        // client always gets JSON it cannot parse.
        normal.body = normal.body.isEmpty() ? QByteArray("{") : normal.body.left(normal.body.size() / 2);
        return normal;
    case Fault::Kind::MissingDates: {
        static const QStringList allDateKeys{"created_at", "updated_at", "modificationdate", "createdat",
                                             "updatedat"};
        // A body that is not valid JSON reads as an empty object, so it comes back as "{}".
        const QJsonDocument document = QJsonDocument::fromJson(normal.body);
        QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        removeKeys(value, fault.dateKeys.isEmpty() ? allDateKeys : fault.dateKeys);
        normal.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        return normal;
    }
    }
    return normal;
}

Response LocalBackend::answer(Endpoint endpoint, const Request &request)
{
    // Public endpoints are answered in this first switch. Only the account endpoints break out and
    // reach the bearer check below.
    switch (endpoint) {
    case Endpoint::TrackLookup:
        return trackLookup(request);
    case Endpoint::Login:
        return login(request);
    case Endpoint::Signup:
        return signup(request);
    case Endpoint::Me:
        return me(request);
    case Endpoint::UpdateCheck:
        return updateCheck();
    case Endpoint::Donations:
        return listWithSelfAddress(Catalogue::inLanguage(m_donations, languageOf(request)));
    case Endpoint::Links:
        return listWithSelfAddress(Catalogue::inLanguage(m_links, languageOf(request)));
    case Endpoint::Search:
        return search(request);
    case Endpoint::Countries:
        return countries(request);
    case Endpoint::StationByCode:
        return stationByCode(request);
    case Endpoint::Picture:
        return picture(request);
    case Endpoint::Page:
        return page(request);
    case Endpoint::Stream:
        return m_streams->respond(request);
    case Endpoint::Unknown:
        return error(404, notFound);
    case Endpoint::Favorites:
    case Endpoint::FavoriteUpload:
    case Endpoint::UserStationUpload:
    case Endpoint::UserStationImageUpload:
    case Endpoint::UserStations:
    case Endpoint::UserStationImage:
        break;
    }

    Account *account = accountForBearer(request);
    if (!account)
        return error(401, unauthorized);
    switch (endpoint) {
    case Endpoint::Favorites:
        return favoriteList(*account, languageOf(request));
    case Endpoint::FavoriteUpload:
        return favoriteUpload(*account, request);
    case Endpoint::UserStationUpload:
        return userStationUpload(*account, request);
    case Endpoint::UserStationImageUpload:
        return userStationImageUpload(*account, request);
    case Endpoint::UserStations:
        return userStationList(*account);
    case Endpoint::UserStationImage:
        return userStationImage(*account, request);
    default:
        return error(404, notFound);
    }
}

// The id is built from the first 5 bytes of a SHA-256 of "artist\ntrack", so it stays below 2^40,
// is positive and fits in a JSON double. The same pair always gets the same id and colour. A
// missing track or artist gives 404.
Response LocalBackend::trackLookup(const Request &request) const
{
    const QString track = request.queryValue(QStringLiteral("track"));
    const QString artist = request.queryValue(QStringLiteral("artist"));
    if (track.isEmpty() || artist.isEmpty())
        return error(404, notFound);
    const QString seed = artist + QLatin1Char('\n') + track;
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    qint64 trackId = 0;
    for (int index = 0; index < 5; ++index)
        trackId = (trackId << 8) | quint8(digest[index]);
    const QString id = QString::number(trackId);
    const Rgb background = colourFor(seed);
    return Response::jsonValue(QJsonObject{
        {"text_color1", "101010"},
        {"text_color2", "303030"},
        {"text_color3", "404040"},
        {"text_color4", "505050"},
        {"bg_color", hexColour(background)},
        {"collection_name", track + QStringLiteral(" - Single")},
        {"track_id", trackId},
        {"preview_url", QString()},
        {"track_view_url", url(QStringLiteral("/track/") + id)},
        {"artwork_url100", url(QStringLiteral("/artwork/") + id + QStringLiteral("/{w}x{h}.png"))},
        {"artist_name", artist},
        {"primary_genre_name", QStringLiteral("Radio")},
        {"track_name", track},
    });
}

Response LocalBackend::login(const Request &request)
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Basic "))
        return error(401, wrongCredentials);
    const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (!decoded || colon < 0)
        return error(401, wrongCredentials);
    // The name is lower-cased as addUser stores it. The password is checked by deriving its key
    // with the account's salt and comparing keys. Each successful login issues another token.
    const QString key = QString::fromUtf8(decoded.decoded.left(colon)).toLower();
    const QString password = QString::fromUtf8(decoded.decoded.mid(colon + 1));
    const auto account = m_accounts.constFind(key);
    if (account == m_accounts.constEnd() ||
        !equalInConstantTime(passwordKey(password, account->salt), account->passwordKey))
        return error(401, wrongCredentials);
    return Response::jsonValue(
        QJsonObject{{"token", issueTokenFor(key)}, {"user", QJsonObject{{"username", key}}}});
}

Response LocalBackend::signup(const Request &request)
{
    const std::optional<QJsonObject> body = jsonObject(request.body);
    const QString username = body ? body->value("username").toString() : QString();
    const QString password = body ? body->value("password").toString() : QString();
    // Each check has its own reason. addUser can then fail only for a taken name, which gives 409.
    if (username.isEmpty() || password.isEmpty())
        return error(400, missingCredentials);
    if (username.contains(QLatin1Char(':')))
        return error(400, colonInUsername);
    if (!addUser(username, password))
        return error(409, usernameTaken);
    const QString key = username.toLower();
    return Response::jsonValue(
        QJsonObject{{"token", issueTokenFor(key)}, {"user", QJsonObject{{"username", key}}}});
}

Response LocalBackend::me(const Request &request) const
{
    const QByteArray authorization = request.header("Authorization");
    // Only the token is looked up: a known token is enough here, even without an account behind
    // it.
    const QString user = authorization.startsWith("Bearer ")
                             ? m_tokens.value(QString::fromLatin1(authorization.mid(7).trimmed()))
                             : QString();
    if (user.isEmpty())
        return error(401, unauthorized);
    return Response::jsonValue(QJsonObject{{"username", user}});
}

Response LocalBackend::updateCheck() const
{
    return Response::jsonValue(m_updateEntries);
}

Response LocalBackend::search(const Request &request) const
{
    const QString name = request.queryValue(QStringLiteral("name"));
    const QString country = request.queryValue(QStringLiteral("country"));
    // Bounded, so that page * per cannot overflow.
    const qint64 page =
        std::clamp<qint64>(request.queryValue(QStringLiteral("page")).toLongLong(), 0, 1'000'000);
    bool perGiven = false;
    qint64 per = request.queryValue(QStringLiteral("per")).toLongLong(&perGiven);
    per = perGiven ? std::clamp<qint64>(per, 1, 1000) : 100;
    // An empty country or "all" turns the country filter off. A trimmed name must occur, without
    // letter case, in the station's name or code.
    const bool everyCountry =
        country.isEmpty() || country.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
    const QString needle = name.trimmed();
    const QString language = languageOf(request);

    QJsonArray matches;
    for (const QJsonObject &station : m_catalogue.stations()) {
        if (!everyCountry && station.value("country").toString().compare(country, Qt::CaseInsensitive) != 0)
            continue;
        if (!needle.isEmpty() && !station.value("name").toString().contains(needle, Qt::CaseInsensitive) &&
            !station.value("code").toString().contains(needle, Qt::CaseInsensitive))
            continue;
        matches.append(stationForReply(station, language));
    }
    QJsonArray items;
    for (qint64 index = page * per; index < matches.size() && index < (page + 1) * per; ++index)
        items.append(matches.at(index));
    // "search" echoes the name as sent, untrimmed, and "total" counts every match before paging.
    return Response::jsonValue(QJsonObject{
        {"search", name},
        {"items", items},
        {"metadata", QJsonObject{{"total", matches.size()}, {"page", page}, {"per", per}}},
    });
}

Response LocalBackend::countries(const Request &request) const
{
    return Response::jsonValue(m_catalogue.countries(languageOf(request)));
}

Response LocalBackend::stationByCode(const Request &request) const
{
    const std::optional<QJsonObject> station =
        m_catalogue.stationByCode(request.queryValue(QStringLiteral("code")));
    if (!station)
        return error(404, notFound);
    return Response::jsonValue(stationForReply(*station, languageOf(request)));
}

Response LocalBackend::favoriteList(const Account &account, const QString &language) const
{
    QList<FavoriteEntry> entries = account.favorites;
    // The stable sort keeps stored order among entries with the same order value.
    std::stable_sort(entries.begin(), entries.end(), [](const FavoriteEntry &a, const FavoriteEntry &b) {
        return a.order.value_or(unorderedFavorite) < b.order.value_or(unorderedFavorite);
    });
    // Tens of thousands of favourites: the stations are looked up by id through a hash.
    QHash<QString, const QJsonObject *> stationsById;
    stationsById.reserve(m_catalogue.stations().size());
    // For a station id that occurs twice, the later station wins. Favourites whose id is not in
    // the catalogue are left out of the reply.
    for (const QJsonObject &station : m_catalogue.stations())
        stationsById.insert(station.value("id").toString(), &station);
    QJsonArray list;
    for (const FavoriteEntry &entry : entries) {
        const QJsonObject *station = stationsById.value(entry.stationId);
        if (!station)
            continue;
        QJsonObject record = stationForReply(*station, language);
        if (entry.order)
            record.insert("order", *entry.order);
        if (entry.modificationDate.isValid())
            record.insert("modificationdate", formatDate(entry.modificationDate));
        // Entries that are no longer favourites are still listed, marked with isremoved true.
        record.insert("isremoved", !entry.isFavorite);
        list.append(record);
    }
    return Response::jsonValue(list);
}

Response LocalBackend::favoriteUpload(Account &account, const Request &request)
{
    const std::optional<QJsonObject> body = jsonObject(request.body);
    // Requires an "id" text and an "isfavorite" boolean. "order" may be absent, null or a number,
    // and a numeric date must be servable. A station unknown to the catalogue gives 404.
    if (!body || !body->value("id").isString() || !body->value("isfavorite").isBool())
        return error(400, badRequest);
    const QJsonValue order = body->value("order");
    if (!order.isNull() && !order.isUndefined() && !order.isDouble())
        return error(400, badRequest);
    if (isDateOutOfRange(body->value("modificationdate")))
        return error(400, badRequest);
    FavoriteEntry entry;
    entry.stationId = body->value("id").toString();
    if (!m_catalogue.stationById(entry.stationId))
        return error(404, notFound);
    if (order.isDouble())
        entry.order = order.toInteger();
    entry.isFavorite = body->value("isfavorite").toBool();
    // An absent or unparsable date text takes the current clock time.
    entry.modificationDate = parseDate(body->value("modificationdate")).value_or(now());
    setFavorite(account.username, entry);
    return Response::jsonValue(favoriteJson(entry));
}

Response LocalBackend::userStationUpload(Account &account, const Request &request)
{
    const std::optional<QJsonObject> body = jsonObject(request.body);
    const QString ids = body ? body->value("ids").toString() : QString();
    const std::optional<QDateTime> updated = body ? parseDate(body->value("updatedat")) : std::nullopt;
    // "updatedat" is required and must parse. "createdat" is optional, but a number outside the
    // servable years is refused.
    if (ids.isEmpty() || !updated || isDateOutOfRange(body->value("createdat")))
        return error(400, badRequest);
    const std::optional<QDateTime> created = parseDate(body->value("createdat"));

    // An equal date also counts as current, so uploading the same record again gives 304 and
    // stores nothing.
    for (const QJsonObject &existing : std::as_const(account.userStations)) {
        if (existing.value("ids").toString() == ids &&
            parseDate(existing.value("updatedat")).value_or(QDateTime()) >= *updated)
            return Response::empty(304); // what is stored is as new or newer
    }

    // Fields that are not text are stored as null.
    const auto textOrNull = [&body](const char *key) {
        const QJsonValue value = body->value(key);
        return value.isString() ? value : QJsonValue(QJsonValue::Null);
    };
    const QJsonValue isRemoved = body->value("isremoved");
    const QJsonValue order = body->value("order");
    // The stored change date is the upload's own, which the device keeps as its agreed date.
    const QJsonObject record{
        {"stream", textOrNull("stream")},
        {"name", textOrNull("name")},
        {"ids", ids},
        {"isremoved", isRemoved.isBool() ? isRemoved : QJsonValue(QJsonValue::Null)},
        {"order", order.isDouble() ? QJsonValue(order.toInteger()) : QJsonValue(QJsonValue::Null)},
        {"createdat", formatDate(created.value_or(*updated))},
        {"updatedat", formatDate(*updated)},
        {"modificationdate", formatDate(*updated)},
    };
    setUserStation(account.username, record);
    // Removing an own station also drops its logo.
    if (isRemoved.toBool())
        account.images.remove(ids);
    return Response::jsonValue(record);
}

Response LocalBackend::userStationImageUpload(Account &account, const Request &request)
{
    const std::optional<QJsonObject> body = jsonObject(request.body);
    const QString name = body ? body->value("name").toString() : QString();
    const auto decoded =
        QByteArray::fromBase64Encoding(body ? body->value("image").toString().toLatin1() : QByteArray(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (name.isEmpty() || !decoded || decoded.decoded.isEmpty())
        return error(400, badRequest);
    // The image is stored under "name", which userStationImage later looks up by the "id" query
    // item.
    account.images.insert(name, decoded.decoded);
    return Response::jsonValue(QJsonObject{{"name", name}});
}

Response LocalBackend::userStationList(const Account &account) const
{
    QJsonArray list;
    for (const QJsonObject &record : account.userStations)
        list.append(record);
    return Response::jsonValue(list);
}

Response LocalBackend::userStationImage(const Account &account, const Request &request) const
{
    const QString ids = request.queryValue(QStringLiteral("id"));
    const auto image = account.images.constFind(ids);
    if (ids.isEmpty() || image == account.images.constEnd())
        return error(404, notFound);
    return Response::jsonValue(QJsonObject{{"image", QString::fromLatin1(image->toBase64())}, {"name", ids}});
}

Response LocalBackend::picture(const Request &request) const
{
    // Width and height each take one to four digits.
    static const QRegularExpression artwork(QStringLiteral("^/artwork/([^/]+)/(\\d{1,4})x(\\d{1,4})\\.png$"));
    const QString &path = request.path;
    // ".png" is dropped only when it is present, so "/icons/x" and "/icons/x.png" give the same
    // name.
    const auto nameAfter = [&path](const QString &prefix, bool stripPng) {
        QString name = path.mid(prefix.size());
        if (stripPng && name.endsWith(QLatin1String(".png")))
            name.chop(4);
        return name;
    };
    if (path.startsWith(QLatin1String("/radiologos/")))
        return Response::png(stationLogoPng(nameAfter(QStringLiteral("/radiologos/"), true)));
    if (path.startsWith(QLatin1String("/country/")))
        return Response::png(countryFlagPng(nameAfter(QStringLiteral("/country/"), true)));
    if (path.startsWith(QLatin1String("/icons/")))
        return Response::png(iconPng(nameAfter(QStringLiteral("/icons/"), true)));
    const QRegularExpressionMatch match = artwork.match(path);
    if (match.hasMatch())
        return Response::png(
            artworkPng(match.captured(1), match.captured(2).toInt(), match.captured(3).toInt()));
    return error(404, notFound);
}

Response LocalBackend::page(const Request &request) const
{
    const QString title =
        request.path == QLatin1String("/projects") ? QStringLiteral("Pellarin") : QStringLiteral("Track");
    Response response;
    response.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title.toUtf8() +
                    "</title></head><body><p>Served by the local backend.</p></body></html>";
    response.headers.append(Header("Content-Type", "text/html; charset=utf-8"));
    return response;
}

LocalBackend::Account *LocalBackend::accountForBearer(const Request &request)
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return nullptr;
    // An unknown token gives an empty name, and a token whose account is gone finds no account;
    // both return nullptr and lead to 401.
    const QString user = m_tokens.value(QString::fromLatin1(authorization.mid(7).trimmed()));
    if (user.isEmpty())
        return nullptr;
    const auto account = m_accounts.find(user);
    return account == m_accounts.end() ? nullptr : &*account;
}

QString LocalBackend::issueTokenFor(const QString &key)
{
    // 32 random bytes written as hex give a 64-character token.
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    m_tokens.insert(token, key);
    return token;
}

QJsonObject LocalBackend::stationForReply(const QJsonObject &station, const QString &language) const
{
    QJsonObject record = Catalogue::withSelfAddress(station, baseUrl().toString());
    const QString country = record.value("country").toString();
    // "country_name" is added only when both a language and a country are known.
    if (!language.isEmpty() && !country.isEmpty())
        record.insert("country_name", m_catalogue.countryName(country, language));
    return record;
}

Response LocalBackend::listWithSelfAddress(const QJsonArray &list) const
{
    QByteArray body = QJsonDocument(list).toJson(QJsonDocument::Compact);
    // "{self}" placeholders are replaced in the serialized text, so they are found in every value
    // at any depth.
    return Response::json(body.replace("{self}", baseUrl().toString().toUtf8()));
}

QDateTime LocalBackend::now() const
{
    return m_clock();
}

} // namespace localbackend
