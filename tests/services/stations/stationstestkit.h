#pragma once

#include "data/json/flexibledate.h"
#include "data/net/httpsession.h"
#include "data/records/radioitemmodel.h"
#include "data/settings/radiouserdefaults.h"
#include "data/settings/userdefaultsstore.h"
#include "data/store/modelcontainer.h"
#include "tests/support/fakehttpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <memory>

namespace StationsTestKit {

// The account as the station services see it: a text property "token" announced on every assignment.
class FakeAccount : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)

public:
    using QObject::QObject;
    QString token() const { return m_token; }
    void setToken(const QString &token)
    {
        m_token = token;
        emit tokenChanged();
    }

signals:
    void tokenChanged();

private:
    QString m_token;
};

// A store in a temporary folder that can be closed and opened again.
class TemporaryStore
{
public:
    ModelContext &open()
    {
        m_container.reset();
        auto opened = ModelContainer::open(m_dir.filePath(QStringLiteral("store.sqlite")));
        if (!opened)
            qFatal("cannot open the test store: %s", qPrintable(opened.error().description()));
        m_container = std::move(opened.value());
        return m_container->mainContext();
    }
    ModelContext &context() { return m_container->mainContext(); }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ModelContainer> m_container;
};

// A session for the fake server, with a short time-out so lost replies end quickly.
inline std::unique_ptr<HTTPSession> sessionFor(const TestSupport::FakeHttpServer &server,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return std::make_unique<HTTPSession>(HTTPSession::Configuration{server.baseUrl(), timeout});
}

// What a favourites manager works with, made afresh by start(): a fake backend that knows no station
// by id, takes every favourite upload and holds no favourites, a session to it, a store and
// settings in a temporary folder and a signed-out account.
struct FavoritesServices
{
    std::unique_ptr<TestSupport::FakeHttpServer> server;
    std::unique_ptr<HTTPSession> session;
    std::unique_ptr<TemporaryStore> store;
    std::unique_ptr<UserDefaultsStore> defaults;
    std::unique_ptr<RadioUserDefaults> settings;
    std::unique_ptr<FakeAccount> account;

    // False when the fake backend cannot listen.
    bool start()
    {
        using TestSupport::FakeResponse;
        server = std::make_unique<TestSupport::FakeHttpServer>();
        if (!server->listen())
            return false;
        server->on("GET", "/stations/en/getid", FakeResponse::json("{\"reason\":\"not found\"}", 404));
        server->on("POST", "/stations/favorite", FakeResponse::json("{}"));
        server->on("GET", "/stations/en/favoriteall", FakeResponse::json("[]"));
        session = sessionFor(*server);
        store = std::make_unique<TemporaryStore>();
        store->open();
        defaults = std::make_unique<UserDefaultsStore>(store->folder() + "/defaults.json");
        settings = std::make_unique<RadioUserDefaults>(*defaults, &store->context());
        account = std::make_unique<FakeAccount>();
        return true;
    }
};

// Answers of one route held back until the test lets them go, which makes certain what is on its
// way at a given moment: hold() is the route's response; release() answers every request held.
class HeldAnswers : public QObject
{
    Q_OBJECT

public:
    TestSupport::FakeResponse hold(const QByteArray &body)
    {
        return TestSupport::FakeResponse::stream([this, body](QTcpSocket *socket) {
            m_held.append({socket, body});
            m_most = std::max(m_most, m_held.size());
            emit held();
        });
    }
    qsizetype count() const { return m_held.size(); }
    // The most requests held at one time.
    qsizetype most() const { return m_most; }
    void release(int status = 200)
    {
        for (const auto &[socket, body] : std::exchange(m_held, {})) {
            if (!socket)
                continue;
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + localbackend::reasonPhrase(status) +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
    }

signals:
    void held();

private:
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held;
    qsizetype m_most = 0;
};

// The backend's JSON of one station with one MP3 stream per stream id.
inline QJsonObject stationJson(const QString &id, const QString &code, const QString &name = {},
                               const QStringList &streamIds = {QStringLiteral("s1")})
{
    QJsonArray streams;
    for (const QString &streamId : streamIds) {
        streams.append(QJsonObject{{"id", streamId},
                                   {"url", QStringLiteral("http://127.0.0.1:9/%1").arg(streamId)},
                                   {"bitrate", 128},
                                   {"type", "mp3"},
                                   {"is_active", true},
                                   {"is_default", false},
                                   {"created_at", "2024-01-01T00:00:00Z"},
                                   {"updated_at", "2024-01-01T00:00:00Z"}});
    }
    return QJsonObject{{"id", id},
                       {"name", name.isEmpty() ? QStringLiteral("Station %1").arg(id) : name},
                       {"code", code},
                       {"country", "de"},
                       {"country_image", ""},
                       {"is_active", true},
                       {"image_is_local", false},
                       {"created_at", "2024-01-01T00:00:00Z"},
                       {"streams", streams}};
}

inline RadioItemPtr station(const QJsonObject &json)
{
    auto decoded = RadioItemModel::decode(json, sharedJSONDecoder());
    if (!decoded)
        qFatal("test station does not decode: %s", qPrintable(decoded.error().description()));
    return decoded.value();
}

inline RadioItemPtr station(const QString &id, const QString &code,
                            std::optional<qint64> order = std::nullopt)
{
    QJsonObject json = stationJson(id, code);
    if (order)
        json.insert("order", *order);
    return station(json);
}

inline QByteArray jsonText(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Runs one statement on the store file through a connection of its own, as another program would.
inline bool execOutside(const QString &file, const QString &sql)
{
    const QString name = QUuid::createUuid().toString();
    bool done = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(file);
        done = database.open() && QSqlQuery(database).exec(sql);
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

} // namespace StationsTestKit
