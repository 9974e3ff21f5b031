#pragma once

// Header only: the test support library does not link the snapshot renderer; the tests that include
// it do.

#include "tools/pellarin-snapshot/renderer/mainviewsnapshot.h"

#include <QDir>
#include <QImage>

namespace TestSupport {

// Renders `state`. With PELLARIN_SNAPSHOT_DIR set, the picture is also written there as
// "<name>.png", for a person to look at.
inline QImage renderAndKeep(MainViewSnapshot &snapshot, const MainViewSnapshot::State &state, QString *error,
                            const MainViewSnapshot::Inspection &inspect = {})
{
    const QImage rendered = snapshot.render(state, error, inspect);
    if (const QString folder = qEnvironmentVariable("PELLARIN_SNAPSHOT_DIR");
        !folder.isEmpty() && !rendered.isNull()) {
        QDir().mkpath(folder);
        rendered.save(QDir(folder).filePath(state.name + QStringLiteral(".png")));
    }
    return rendered;
}

// A render at the view's size in points, as plain RGB, for checks pixel by pixel.
inline QImage inViewPoints(const QImage &rendered, const QSize &viewSize)
{
    return rendered.scaled(viewSize).convertToFormat(QImage::Format_RGB32);
}

} // namespace TestSupport
