// pellarin-snapshot: renders the main view in named states to PNG files, offscreen.
//
//   pellarin-snapshot OUTPUT_FOLDER [STATE ...]   renders every named state, or the ones given
//   pellarin-snapshot --list                      prints the names of the states
//
// A name no state has is an error (exit 2) that lists the names, and nothing is rendered.
//
// It never touches the listener's own settings or data: it runs in a temporary home, plays
// nothing, and its backend is a local backend of its own on 127.0.0.1 (covers, logos, the track
// lookup), or a closed loopback port when that cannot listen.

#include "localbackend/localbackend.h"
#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

int usage()
{
    std::fputs("usage: pellarin-snapshot OUTPUT_FOLDER [STATE ...] | --list\n", stderr);
    return 2;
}

QStringList namesOf(const QList<MainViewSnapshot::State> &states)
{
    QStringList names;
    for (const auto &state : states)
        names.append(state.name);
    return names;
}

QStringList unknownNames(const QStringList &wanted, const QStringList &known)
{
    QStringList unknown;
    for (const QString &name : wanted) {
        if (!known.contains(name) && !unknown.contains(name))
            unknown.append(name);
    }
    return unknown;
}

// The names asked for that no state has, with what they may have meant: a state's base name
// ("favorites") stands for its sizes and styles ("favorites-large-light"), which are the names.
int reportUnknownStates(const QStringList &unknown, const QStringList &known)
{
    for (const QString &name : unknown) {
        std::fprintf(stderr, "pellarin-snapshot: no state is named \"%s\"\n", qPrintable(name));
        const QStringList variants = known.filter(QRegularExpression(
            QLatin1Char('^') + QRegularExpression::escape(name) + QStringLiteral("-(small|large)-(light|dark)$")));
        if (!variants.isEmpty())
            std::fprintf(stderr, "  its sizes and styles are: %s\n", qPrintable(variants.join(QLatin1Char(' '))));
    }
    std::fputs("The states are:\n", stderr);
    for (const QString &name : known)
        std::fprintf(stderr, "  %s\n", qPrintable(name));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fputs("pellarin-snapshot: no temporary folder\n", stderr);
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    qputenv("PELLARIN_AUDIO_OUTPUT", "null");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    MainViewSnapshot::useSoftwareRendering();

    QGuiApplication app(argc, argv);
    localbackend::LocalBackend backend;
    const bool backendListens = backend.listen();
    qputenv("PELLARIN_BACKEND_URL",
            backendListens ? backend.baseUrl().toString().toUtf8() : QByteArray("http://127.0.0.1:9"));
    const QStringList arguments = app.arguments().mid(1);
    const QList<MainViewSnapshot::State> states = MainViewSnapshot::namedStates();
    const QStringList known = namesOf(states);
    if (arguments.value(0) == QLatin1String("--list")) {
        for (const QString &name : known)
            print(name);
        return 0;
    }
    // An option it does not know (--help among them) is no output folder.
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1Char('-')))
        return usage();
    const QStringList wanted = arguments.mid(1);
    // Nothing is rendered then: a run that names a state it cannot draw has not done its work.
    if (const QStringList unknown = unknownNames(wanted, known); !unknown.isEmpty())
        return reportUnknownStates(unknown, known);

    const QDir output(arguments.first());
    if (!output.mkpath(QStringLiteral("."))) {
        std::fputs("pellarin-snapshot: cannot create the output folder\n", stderr);
        return 1;
    }
    MainViewSnapshot snapshot;
    int failures = 0;
    for (const auto &state : states) {
        if (!wanted.isEmpty() && !wanted.contains(state.name))
            continue;
        QString error;
        const QImage image = snapshot.render(state, &error);
        const QString file = output.filePath(state.name + QStringLiteral(".png"));
        if (image.isNull() || !image.save(file)) {
            std::fprintf(stderr, "pellarin-snapshot: %s: %s\n", qPrintable(state.name),
                         qPrintable(error.isEmpty() ? QStringLiteral("not written") : error));
            ++failures;
            continue;
        }
        print(file);
    }
    return failures == 0 ? 0 : 1;
}
