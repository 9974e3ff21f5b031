#pragma once

#include "localbackend/catalogue.h"
#include "localbackend/httpcore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace localbackend {

class GeneratedStreams;

// The backend's calls, as the local backend tells them apart (for scripted faults and the log).
enum class Endpoint {
    TrackLookup,            // GET /am/ru/track?track=&artist=
    Login,                  // POST /users/login (HTTP Basic)
    Signup,                 // POST /users/signup
    Me,                     // GET /users/me (bearer)
    UpdateCheck,            // GET /settings/get?key=
    Donations,              // GET /settings/donations
    Links,                  // GET /settings/links?type=
    Search,                 // GET /stations/<locale>/search?name=&page=&per=&country=
    Countries,              // GET /stations/<locale>/country
    StationByCode,          // GET /stations/<locale>/getid?code=
    Favorites,              // GET /stations/<locale>/favoriteall (bearer)
    FavoriteUpload,         // POST /stations/favorite (bearer)
    UserStationUpload,      // POST /userstations/station (bearer)
    UserStationImageUpload, // POST /userstations/image (bearer)
    UserStations,           // GET /userstations/stations (bearer)
    UserStationImage,       // GET /userstations/image?id= (bearer)
    Picture,                // GET /radiologos/, /country/, /icons/, /artwork/
    Page,                   // GET /projects, /track/ (small HTML pages)
    Stream,                 // GET of a stream the backend serves itself
    Unknown,
};

QString endpointName(Endpoint endpoint);

// What a scripted endpoint does instead of (or on top of) its normal answer.
struct Fault
{
    enum class Kind {
        Status,          // answer `status`, with {"reason": reason} when a reason is given; no state change
        Reply,           // answer `status` with `body` as JSON; no state change
        MalformedJson,   // the normal answer with its JSON body cut in half
        MissingDates,    // the normal answer without the date keys `dateKeys` (all date keys when empty)
        Delay,           // the normal answer after `delay`
        TimeOut,         // read the request and never answer
        CloseConnection, // the normal answer cut off: headers and half the body, then the connection drops
    };

    Kind kind = Kind::Status;
    int status = 500;
    QString reason;
    QByteArray body;
    QStringList dateKeys;
    std::chrono::milliseconds delay{0};

    static Fault withStatus(int status, const QString &reason = {});
    static Fault unauthorized(const QString &reason = QStringLiteral("Unauthorized"));
    static Fault notModified();
    static Fault reply(int status, const QByteArray &jsonBody);
    static Fault malformedJson();
    static Fault missingDates(const QStringList &keys = {});
    static Fault delayed(std::chrono::milliseconds wait);
    static Fault timeOut();
    static Fault closeConnection();
};

// One favourite of an account, as the favourites upload left it.
struct FavoriteEntry
{
    QString stationId;
    std::optional<qint64> order;
    bool isFavorite = true;
    QDateTime modificationDate; // an invalid date is served as no date
};

// A stateful stand-in for the service's backend on 127.0.0.1: the station catalogue with paged
// search, countries, links, donations, the update check, accounts with bearer tokens, favourites
// and own stations (with their logos) per account, the track lookup, generated pictures, and the
// streams it makes itself. Runs on the thread that owns it; tests spin the event loop while they
// wait, as with any local server.
class LocalBackend : public QObject
{
    Q_OBJECT

public:
    explicit LocalBackend(QObject *parent = nullptr);
    explicit LocalBackend(Catalogue catalogue, QObject *parent = nullptr);
    ~LocalBackend() override;

    // Listens on 127.0.0.1 at `port` (0: a free one).
    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const;
    // baseUrl() followed by `pathAndQuery`, as text.
    QString url(const QString &pathAndQuery) const;
    // Drops every open connection (a restart as far as clients can tell); state stays.
    void closeConnections();

    // Makes the audio of the catalogue's own streams (with the ffmpeg command); until then those
    // streams answer 503. False, with `error`, when the audio cannot be made.
    bool prepareStreams(QString *error = nullptr);

    // Which requests a scripted fault applies to, beyond its endpoint; none: every one.
    using RequestFilter = std::function<bool(const Request &)>;

    // Scripting: the next `times` requests to `endpoint` that pass `when` meet `fault` (times < 0:
    // every such request until clearFaults()). Faults of one endpoint are tried in the order they
    // were added; the first that applies is used.
    void fail(Endpoint endpoint, const Fault &fault, int times = 1, RequestFilter when = {});
    // A filter for requests whose query item `key` has the (decoded) value `value`.
    static RequestFilter withQueryValue(const QString &key, const QString &value);
    void clearFaults();

    // The time the backend stamps on what it stores (the system clock unless replaced).
    void setClock(std::function<QDateTime()> clock);

    // Catalogue and lists.
    Catalogue &catalogue() { return m_catalogue; }
    const Catalogue &catalogue() const { return m_catalogue; }
    void setUpdateEntries(const QJsonArray &entries) { m_updateEntries = entries; }
    void setDonations(const QJsonArray &donations) { m_donations = donations; }
    void setLinks(const QJsonArray &links) { m_links = links; }

    // Accounts. User names are kept in lower case; passwords only as salted digests.
    bool addUser(const QString &username, const QString &password);
    QStringList users() const;
    // A new valid token for an existing user; empty when the user is unknown.
    QString issueToken(const QString &username);
    QStringList tokens(const QString &username) const;
    // Every token of the user stops being accepted (the next profile call answers 401).
    void revokeTokens(const QString &username);
    // The user a token belongs to; empty when it is not valid.
    QString userForToken(const QString &token) const;

    // Favourites of one account, in the order they were first uploaded.
    QList<FavoriteEntry> favorites(const QString &username) const;
    void setFavorite(const QString &username, const FavoriteEntry &entry);
    // Replaces every favourite of the account; false when there is no such account.
    bool setFavorites(const QString &username, const QList<FavoriteEntry> &entries);

    // Own stations of one account in their JSON form, in the order they were first uploaded
    // (removed ones stay, marked "isremoved", so other devices learn of the removal).
    QList<QJsonObject> userStations(const QString &username) const;
    void setUserStation(const QString &username, const QJsonObject &record);
    // The logo (PNG bytes) stored for own station `ids`; none when there is none.
    std::optional<QByteArray> userStationImage(const QString &username, const QString &ids) const;
    void setUserStationImage(const QString &username, const QString &ids, const QByteArray &png);

    // The requests received, in order, and those of one endpoint: the latest requestRecordLimit()
    // of them, without their bodies unless a test asks for them (a long run of large uploads would
    // otherwise keep every byte).
    const QList<Request> &requests() const { return m_requests; }
    void setKeepsRequestBodies(bool keeps) { m_keepsRequestBodies = keeps; }
    static constexpr qsizetype defaultRequestRecordLimit = 1000;
    qsizetype requestRecordLimit() const { return m_requestRecordLimit; }
    void setRequestRecordLimit(qsizetype limit);
    QList<Request> requests(Endpoint endpoint) const;
    static Endpoint endpointOf(const Request &request);

    // Texts of the "reason" the backend gives with its errors.
    static inline const QString wrongCredentials = QStringLiteral("Invalid username or password");
    static inline const QString usernameTaken = QStringLiteral("Username is already taken");
    static inline const QString missingCredentials = QStringLiteral("Username and password are required");
    static inline const QString colonInUsername = QStringLiteral("Username must not contain a colon");
    static inline const QString unauthorized = QStringLiteral("Unauthorized");
    static inline const QString notFound = QStringLiteral("Not found");
    static inline const QString badRequest = QStringLiteral("Bad request");

signals:
    // After every answer, for logs: the request and the status answered (0 when none was sent).
    void served(const localbackend::Request &request, int status);

private:
    struct Account
    {
        QString username;
        QByteArray salt;
        QByteArray passwordKey;
        QList<FavoriteEntry> favorites;
        QList<QJsonObject> userStations;
        QHash<QString, QByteArray> images; // by own-station ids
    };
    struct ScriptedFault
    {
        Endpoint endpoint;
        Fault fault;
        int remaining; // < 0: until cleared
        RequestFilter when;
    };

    Response handle(const Request &request);
    void record(const Request &request);
    std::optional<Fault> takeFault(Endpoint endpoint, const Request &request);
    Response answer(Endpoint endpoint, const Request &request);
    static Response applyFault(const Fault &fault, Response normal);

    Response trackLookup(const Request &request) const;
    Response login(const Request &request);
    Response signup(const Request &request);
    Response me(const Request &request) const;
    Response updateCheck() const;
    Response search(const Request &request) const;
    Response countries(const Request &request) const;
    Response stationByCode(const Request &request) const;
    Response favoriteList(const Account &account, const QString &language) const;
    Response favoriteUpload(Account &account, const Request &request);
    Response userStationUpload(Account &account, const Request &request);
    Response userStationImageUpload(Account &account, const Request &request);
    Response userStationList(const Account &account) const;
    Response userStationImage(const Account &account, const Request &request) const;
    Response picture(const Request &request) const;
    Response page(const Request &request) const;

    Account *accountForBearer(const Request &request);
    QString issueTokenFor(const QString &key);
    // The station as sent: its own address in its streams, its country named in `language`.
    QJsonObject stationForReply(const QJsonObject &station, const QString &language) const;
    // A list of links with "{self}" replaced by the backend's own address.
    Response listWithSelfAddress(const QJsonArray &list) const;
    QDateTime now() const;

    Catalogue m_catalogue;
    QJsonArray m_updateEntries;
    QJsonArray m_donations;
    QJsonArray m_links;
    std::unique_ptr<HttpCore> m_core;
    std::unique_ptr<GeneratedStreams> m_streams;
    QHash<QString, Account> m_accounts; // by lower-case user name
    QHash<QString, QString> m_tokens;   // token -> lower-case user name
    QList<ScriptedFault> m_faults;
    QList<Request> m_requests;
    bool m_keepsRequestBodies = false;
    qsizetype m_requestRecordLimit = defaultRequestRecordLimit;
    std::function<QDateTime()> m_clock;
};

} // namespace localbackend

Q_DECLARE_METATYPE(localbackend::Fault)
