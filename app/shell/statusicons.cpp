/*
 * Maps play states to icon names and finds the status icons' folder: themeFolder tries its roots
 * in order and takes the first whose "status" folder holds the play icon, so that one file stands
 * for the whole set.
 */
#include "app/shell/statusicons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace StatusIcons {

QString waitFrame(int frame)
{
    return QStringLiteral("ic_wait_") + QString::number(frame);
}

QString forState(Playback::PlayState state)
{
    switch (state) {
    case Playback::PlayState::playing:
        return pause;
    case Playback::PlayState::buffering:
        // Only frame 0 here; waitFrame gives the later frames.
        return waitFrame(0);
    case Playback::PlayState::paused:
    // Paused and stopped fall out of the switch to the play icon, as does any value not listed.
    case Playback::PlayState::stopped:
        break;
    }
    return play;
}

QString themeFolder()
{
    const QString variant = QStringLiteral("status");
    QStringList roots;
    const QString configured = qEnvironmentVariable("PELLARIN_ICON_DIR");
    if (!configured.isEmpty())
        roots << configured;
    // applicationDirPath needs the application object; before it exists this root is skipped.
    if (QCoreApplication::instance())
        roots << QCoreApplication::applicationDirPath() + QStringLiteral("/icons");
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        roots << data + QStringLiteral("/pellarin/icons");
    for (const QString &root : roots) {
        const QString folder = QDir(root).filePath(variant);
        // With no roots or no match the result is an empty string.
        if (QFileInfo::exists(iconFile(folder, play)))
            return QDir(folder).absolutePath();
    }
    return {};
}

QString iconFile(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + QStringLiteral(".svg"));
}

QString panelIconName(const QString &name)
{
    return name + QStringLiteral("-symbolic");
}

} // namespace StatusIcons
