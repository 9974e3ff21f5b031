/*
 * Swaps the file dialog's row details for this module's own by rewriting that one QML URL at load
 * time; every other URL passes unchanged.
 */
#include "app/views/items/filedialogrows.h"

#include <QQmlEngine>

namespace {

const QString qtRowDetails = QStringLiteral("/QtQuick/Dialogs/quickimpl/qml/FileDialogDelegateLabel.qml");
const QUrl ownRowDetails(QStringLiteral("qrc:/qt/qml/Pellarin/qml/FileDialogRowDetails.qml"));

} // namespace

void FileDialogRows::install(QQmlEngine &engine)
{
    static FileDialogRows interceptor;
    // The check keeps a repeated install on one engine from adding the shared interceptor twice.
    if (!engine.urlInterceptors().contains(&interceptor))
        engine.addUrlInterceptor(&interceptor);
}

QUrl FileDialogRows::intercept(const QUrl &url, DataType type)
{
    if (type == QmlFile && url.path().endsWith(qtRowDetails))
        return ownRowDetails;
    return url;
}
