// Serves the local backend on 127.0.0.1: the station catalogue, accounts, favourites, own stations,
// the lists and the streams it makes itself, so the program runs with no backend of its own.
// The first line of standard output is the backend's address; scripts read it from there.

#include "localbackend/localbackend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <cstdio>

using localbackend::Catalogue;
using localbackend::LocalBackend;

namespace {

// Writes one line to standard output and flushes it at once, so a script reading the pipe gets the
// address as soon as it is printed instead of when the buffer fills.
void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Reports on standard error and ends the process with status 1; being noreturn, callers need no
// return after it.
[[noreturn]] void fail(const QString &message)
{
    std::fputs(qPrintable(QStringLiteral("pellarin-backend: %1\n").arg(message)), stderr);
    std::exit(1);
}

// An empty path gives the built-in catalogue; "generated" and "generated:N" give made-up stations;
// anything else is read as a JSON file.
Catalogue loadCatalogue(const QString &path)
{
    if (path.isEmpty())
        return Catalogue::builtIn();
    // "generated" (2,000 made-up stations with logos) or "generated:N".
    if (path == QLatin1String("generated") || path.startsWith(QLatin1String("generated:"))) {
        bool valid = true;
        // section(':', 1) takes everything after the first colon, so "generated:5:7" yields "5:7",
        // which does not parse and fails; "generated:" fails the same way.
        const int count = path.contains(QLatin1Char(':')) ? path.section(QLatin1Char(':'), 1).toInt(&valid) : 2000;
        if (!valid || count < 0 || count > 100000)
            fail(QStringLiteral("not a station count: %1").arg(path));
        return Catalogue::generated(count);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QString error;
    // A file that opens but does not parse ends the process with the parser's message after the
    // path.
    std::optional<Catalogue> catalogue = Catalogue::fromJson(file.readAll(), &error);
    if (!catalogue)
        fail(QStringLiteral("%1: %2").arg(path, error));
    return *catalogue;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pellarin-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the local backend on 127.0.0.1 and prints its address on the first line."));
    parser.addHelpOption();
    const QCommandLineOption portOption({"p", "port"}, "Port on 127.0.0.1 (default: a free one).", "port",
                                        "0");
    const QCommandLineOption catalogueOption("catalogue", "Catalogue file, or \"generated\" for the built-in one with 2,000 made-up stations (\"generated:N\" for N).",
                                             "file");
    const QCommandLineOption userOption("user", "An account to start with (repeatable).", "name:password");
    const QCommandLineOption favoritesOption(
        "favorites", "Makes the first N stations of the catalogue favourites of the account (repeatable).",
        "name:N");
    const QCommandLineOption noStreamsOption("no-streams", "Do not make the backend's own streams.");
    const QCommandLineOption quietOption({"q", "quiet"}, "Print no line per request.");
    const QCommandLineOption failUploadsOption(
        "fail-uploads",
        "Fails every favourite upload: \"dropped\" drops the connection in the middle of the answer, "
        "\"500\" answers HTTP 500.",
        "kind");
    parser.addOptions({portOption, catalogueOption, userOption, favoritesOption, noStreamsOption, quietOption,
                       failUploadsOption});
    // Prints help or reports an unknown option and ends the process before any backend is made.
    parser.process(app);

    bool portValid = false;
    // The default "0" is what the help text calls a free port.
    const uint port = parser.value(portOption).toUInt(&portValid);
    // Checked here because the value is narrowed to quint16 when listening: 70000 would otherwise
    // become port 4464.
    if (!portValid || port > 65535)
        fail(QStringLiteral("not a port: %1").arg(parser.value(portOption)));

    LocalBackend backend(loadCatalogue(parser.value(catalogueOption)));
    for (const QString &user : parser.values(userOption)) {
        const qsizetype colon = user.indexOf(QLatin1Char(':'));
        // colon <= 0 rejects both a missing colon (-1) and an empty name (":pw" gives 0); the
        // password is everything after the first colon, so it may itself contain colons.
        if (colon <= 0 || !backend.addUser(user.left(colon), user.mid(colon + 1)))
            fail(QStringLiteral("cannot add the account %1").arg(user.left(colon)));
    }
    // Runs after the accounts are added, so "name:N" can refer to an account given with --user.
    for (const QString &favorites : parser.values(favoritesOption)) {
        const QString name = favorites.section(QLatin1Char(':'), 0, 0);
        bool valid = false;
        const int count = favorites.section(QLatin1Char(':'), 1).toInt(&valid);
        const QList<QJsonObject> &stations = backend.catalogue().stations();
        // "bob:3" makes the first three catalogue stations favourites at places 0, 1 and 2; a
        // count above the catalogue's size is refused.
        if (!valid || count < 0 || count > stations.size())
            fail(QStringLiteral("not a favourite count: %1").arg(favorites));
        // One timestamp shared by every entry of this option.
        const QDateTime added = QDateTime::currentDateTimeUtc();
        QList<localbackend::FavoriteEntry> entries;
        entries.reserve(count);
        for (int index = 0; index < count; ++index)
            entries.append({stations.at(index).value("id").toString(), index, true, added});
        if (!backend.setFavorites(name, entries))
            fail(QStringLiteral("cannot give favourites to %1: no such account").arg(name));
    }
    if (parser.isSet(failUploadsOption)) {
        const QString kind = parser.value(failUploadsOption);
        if (kind == QLatin1String("dropped"))
            backend.fail(localbackend::Endpoint::FavoriteUpload, localbackend::Fault::closeConnection(), -1);
        else if (kind == QLatin1String("500"))
            backend.fail(localbackend::Endpoint::FavoriteUpload, localbackend::Fault::withStatus(500), -1);
        else
            fail(QStringLiteral("not a kind of failure: %1").arg(kind));
    }
    if (!parser.isSet(noStreamsOption)) {
        QString error;
        // Streams are prepared before listening, so a failure ends the process before any address
        // is printed.
        if (!backend.prepareStreams(&error))
            fail(error);
    }
    // Listening comes before the address is printed, so a script that reads the first line never
    // gets an address that is not being served.
    if (!backend.listen(quint16(port)))
        fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));

    printLine(backend.baseUrl().toString());
    if (!parser.isSet(quietOption)) {
        // The second line, printed only without --quiet; the stream count is 0 under --no-streams
        // even if the catalogue lists its own streams.
        printLine(QStringLiteral("%1 stations, %2 own streams")
                      .arg(backend.catalogue().stations().size())
                      .arg(parser.isSet(noStreamsOption) ? 0 : backend.catalogue().localStreams().size()));
        // Request lines only: no headers and no bodies, so no password or token is printed.
        QObject::connect(
            &backend, &LocalBackend::served, [](const localbackend::Request &request, int status) {
                printLine(QStringLiteral("%1 -> %2")
                              .arg(request.line(), status ? QString::number(status) : "no answer"));
            });
    }
    // Serves until the process is ended from outside.
    return app.exec();
}
