/*
 * Keeps the own-station form's values and rules. The name and stream setters re-check the save
 * rule and signal only real changes. A picked or dropped logo file is read on the global thread
 * pool, and its result is applied back on the application object's thread. save() hands the name,
 * the trimmed stream and an optional image to the own-station service before emitting finished,
 * while the portal picker is created on first use and falls back to ownPickerWanted.
 */
#include "ownstationformmodel.h"

#include "app/views/models/webaddress.h"
#include "data/util/localization.h"
#include "platform/portal/portalfilechooser.h"
#include "logofile.h"
#include "data/util/localization.h"
#include "services/userstations/userstationmanager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QThreadPool>

OwnStationFormModel::OwnStationFormModel(const BrowseServices &services, RadioUserItemModelPtr station,
                                         QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_station(std::move(station))
{
    // A null station means adding: the fields start empty and no stored logo is looked up.
    if (!m_station)
        return;
    m_name = m_station->name().value_or(QString());
    m_stream = m_station->stream().value_or(QString());
    if (m_services.ownStations) {
        // The stored logo, when it reads, is the form's first image; no message when it does not.
        if (const std::optional<QString> file = m_services.ownStations->logoFileURL(m_station))
            m_image = LogoFile::read(*file).image;
    }
}

void OwnStationFormModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    // The rule is taken before and after the change, so canSaveChanged fires only when it flips,
    // as when a first letter is typed next to a valid address.
    const bool couldSave = canSave();
    m_name = name;
    emit nameChanged();
    if (couldSave != canSave())
        emit canSaveChanged();
}

void OwnStationFormModel::setStream(const QString &stream)
{
    if (stream == m_stream)
        return;
    const bool couldSave = canSave();
    // streamRefused also notifies through canSaveChanged: typing "h" into an empty field leaves
    // canSave false but makes the stream refused, and still emits.
    const bool wasRefused = streamRefused();
    m_stream = stream;
    emit streamChanged();
    if (couldSave != canSave() || wasRefused != streamRefused())
        emit canSaveChanged();
}

bool OwnStationFormModel::canSave() const
{
    return canSave(m_name, m_stream);
}

bool OwnStationFormModel::canSave(const QString &name, const QString &stream)
{
    // Only an address the player would open: http or https with a host. Anything else ("abc",
    // "ftp://x", "http://") would be stored and then fail each time it is chosen.
    return !name.isEmpty() && isWebAddress(storedStream(stream));
}

bool OwnStationFormModel::streamRefused() const
{
    return isStreamRefused(m_stream);
}

bool OwnStationFormModel::isStreamRefused(const QString &stream)
{
    // A blank address is not refused, so the hint stays hidden until something is typed.
    const QString address = storedStream(stream);
    return !address.isEmpty() && !isWebAddress(address);
}

void OwnStationFormModel::pickFile(const QUrl &file)
{
    // A non-local address cannot be read; a pick then clears the logo as well.
    if (!file.isLocalFile()) {
        setImage(QImage());
        setMessage(LogoFile::describe(LogoFile::Problem::unreadable));
        return;
    }
    readLogo(file.toLocalFile(), OnFailure::clear);
}

bool OwnStationFormModel::dropFiles(const QList<QUrl> &files)
{
    // Any non-empty drop is taken, even one that cannot be read.
    if (files.isEmpty())
        return false;
    const QUrl &first = files.first();
    if (!first.isLocalFile()) {
        setMessage(LogoFile::describe(LogoFile::Problem::unreadable));
        return true;
    }
    readLogo(first.toLocalFile(), OnFailure::keep);
    return true;
}

QUrl OwnStationFormModel::pictureFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The home folder serves when no pictures folder is named or it is not a directory.
    const bool usable = !pictures.isEmpty() && QFileInfo(pictures).isDir();
    return QUrl::fromLocalFile(usable ? pictures : QDir::homePath());
}

void OwnStationFormModel::pickerOpening()
{
    if (m_services.setKeepPopoverOpen)
        m_services.setKeepPopoverOpen(false);
}

QString OwnStationFormModel::pickerTitle()
{
    return localized("logo_picker_title");
}

QStringList OwnStationFormModel::picturePatterns()
{
    return {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.gif"),
            QStringLiteral("*.bmp"), QStringLiteral("*.webp"), QStringLiteral("*.tiff"), QStringLiteral("*.tif")};
}

void OwnStationFormModel::openPicker()
{
    pickerOpening();
    if (!m_chooser) {
        // Made once, as the form's child, so each later click reuses it and its two connections.
        m_chooser = new PortalFileChooser(this);
        connect(m_chooser, &PortalFileChooser::chosen, this, &OwnStationFormModel::pickFile);
        connect(m_chooser, &PortalFileChooser::unavailable, this, &OwnStationFormModel::ownPickerWanted);
    }
    // Patterns for the desktops that match by name, types for those that look into the files.
    PortalFileChooser::Filter pictures{localized("Images"), picturePatterns(), {QStringLiteral("image/png"),
        QStringLiteral("image/jpeg"), QStringLiteral("image/gif"), QStringLiteral("image/bmp"),
        QStringLiteral("image/webp"), QStringLiteral("image/tiff")}};
    m_chooser->open(pickerTitle(), {pictures}, pictureFolder());
}

void OwnStationFormModel::readLogo(const QString &filePath, OnFailure onFailure)
{
    // Each read takes a new generation, so of two quick picks only the later file's result is
    // applied.
    const quint64 generation = ++m_readGeneration;
    if (!m_reading) {
        m_reading = true;
        emit readingChanged();
    }
    QPointer<OwnStationFormModel> self(this);
    QThreadPool::globalInstance()->start([self, filePath, generation, onFailure] {
        const LogoFile::Result result = LogoFile::read(filePath);
        // The result is queued to the application object, so it is applied on that object's
        // thread, not the pool's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, generation, onFailure] {
                // Only the newest file counts; a form that is gone takes nothing.
                if (!self || generation != self->m_readGeneration)
                    return;
                // Only the newest read clears reading, so it stays true while a later read runs.
                self->m_reading = false;
                emit self->readingChanged();
                if (result.problem == LogoFile::Problem::none) {
                    self->setMessage(QString());
                    self->setImage(result.image);
                    return;
                }
                self->setMessage(LogoFile::describe(result.problem));
                // A failed pick clears the logo; a failed drop keeps the previous one.
                if (onFailure == OnFailure::clear)
                    self->setImage(QImage());
            },
            Qt::QueuedConnection);
    });
}

void OwnStationFormModel::setImage(const QImage &image)
{
    // Clearing an empty logo emits nothing; any other image emits, even an equal one.
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    emit imageChanged();
}

void OwnStationFormModel::setMessage(const QString &message)
{
    if (message == m_message)
        return;
    m_message = message;
    emit messageChanged();
}

void OwnStationFormModel::save()
{
    if (!canSave())
        return;
    if (UserStationManager *stations = m_services.ownStations) {
        // An empty logo goes to the service as nullopt, not as a null image.
        const std::optional<QImage> image = m_image.isNull() ? std::nullopt : std::optional<QImage>(m_image);
        const QString stream = storedStream(m_stream);
        const bool stored = m_station ? stations->updateStation(m_name, stream, image, m_station)
                                      : stations->createStation(m_name, stream, image) != nullptr;
        if (!stored) {
            // The form stays open with what was typed, so the listener can try again.
            setMessage(localized(stations->changeFoundStoreInUse() ? "own_station_not_saved_in_use"
                                                                   : "own_station_not_saved"));
            return;
        }
    }
    // Also reached with no own-station service, where nothing is stored.
    emit finished();
}

void OwnStationFormModel::back()
{
    // Nothing typed is kept.
    emit finished();
}
