/*
 * Runs a one-time import of favourite codes from the application group's "migration.txt". check()
 * writes the group's marker file, then offers, resumes or skips the import by the stored migration
 * status. start() marks the import as running, reads the codes and looks them up one after the
 * other through the transport. Each station found is passed to Steps::add, and at the end the
 * status becomes complete, the favourites are numbered and finished() is emitted.
 */
#include "services/favorites/favoriteimport.h"

#include "data/settings/radiouserdefaults.h"
#include "data/util/diagnostics.h"
#include "data/util/filemanagerhelper.h"
#include "services/favorites/favoritetransport.h"

namespace {

const QString markerFileName = QStringLiteral("quenby.quenby");
const QString markerText = QStringLiteral("quenby");
const QString migrationFileName = QStringLiteral("migration.txt");
// A migration file shorter than this is not offered.
constexpr qsizetype shortestMigrationText = 6;

} // namespace

FavoriteImport::FavoriteImport(RadioUserDefaults *settings, QString appGroupID, FavoriteTransport &transport,
                               Steps steps, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_appGroupID(std::move(appGroupID))
    , m_transport(transport)
    , m_steps(std::move(steps))
{}

void FavoriteImport::setAvailable(bool available)
{
    m_available = available;
    emit availableChanged();
}

void FavoriteImport::check()
{
    const FileManagerHelper group(m_appGroupID);
    // The marker is written before the settings check, so it is written even without settings.
    group.write(markerText, markerFileName);
    if (!m_settings)
        return;
    switch (m_settings->migration_status()) {
    case RadioUserDefaults::MigrationStatus::none: {
        const std::optional<QString> text = group.read(migrationFileName);
        // Example: "ab,cd" has five characters, so no import is offered.
        if (text && text->size() >= shortestMigrationText)
            setAvailable(true);
        break;
    }
    // A status left at migration means an earlier import did not finish, so it starts over from
    // the first code.
    case RadioUserDefaults::MigrationStatus::migration:
        start();
        break;
    case RadioUserDefaults::MigrationStatus::complete:
        break;
    }
}

void FavoriteImport::start()
{
    // Marked before any look-up, so quitting during the import makes the next check() resume it.
    if (m_settings)
        m_settings->setMigration_status(RadioUserDefaults::MigrationStatus::migration);
    setAvailable(false);
    const std::optional<QString> text = FileManagerHelper(m_appGroupID).read(migrationFileName);
    // Without a file, the import completes at once, without numbering the favourites.
    if (!text) {
        if (m_settings)
            m_settings->setMigration_status(RadioUserDefaults::MigrationStatus::complete);
        emit finished();
        return;
    }
    // Empty pieces, as from a trailing comma, are kept and looked up like any other code.
    const QStringList codes = text->split(QLatin1Char(','));
    // Queued, so start() returns before the first look-up begins.
    QMetaObject::invokeMethod(
        this, [this, codes] { importCodes(codes, 0); }, Qt::QueuedConnection);
}

void FavoriteImport::importCodes(QStringList codes, qsizetype index)
{
    if (index < codes.size()) {
        const QString code = codes.at(index);
        m_transport.lookUp(code, [this, codes = std::move(codes), index](const RadioItemPtr &station,
                                                                         const QString &error) mutable {
            // A code that is not found is only logged, and the import moves on to the next code.
            if (station)
                m_steps.add(station);
            else
                printDiagnostic(error);
            importCodes(std::move(codes), index + 1);
        });
        return;
    }
    // Reached after the last code, including for a file with no codes at all.
    if (m_settings)
        m_settings->setMigration_status(RadioUserDefaults::MigrationStatus::complete);
    m_steps.numberFavorites();
    emit finished();
}
