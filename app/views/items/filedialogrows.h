#pragma once

#include <QQmlAbstractUrlInterceptor>

class QQmlEngine;

// Qt's own file dialog (the logo picker where the desktop has no file chooser portal) writes each
// row's size with QLocale::formattedDataSize, whose binary units Qt leaves in English in Russian
// ("2,29 KiB"). An engine given this interceptor loads FileDialogRowDetails.qml of this module
// in place of the dialog's own row details: the same layout, with the size in the units of the
// listener's language.
class FileDialogRows : public QQmlAbstractUrlInterceptor
{
public:
    // Gives `engine` the one interceptor of the process, once.
    static void install(QQmlEngine &engine);

    QUrl intercept(const QUrl &url, DataType type) override;
};
