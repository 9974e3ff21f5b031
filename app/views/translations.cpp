#include "app/views/translations.h"

#include "services/stations/backendlocale.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

QString translationLanguage(const QLocale &locale)
{
    // The same rule as the language segment of backend paths, so texts and catalogue agree.
    return BackendLocale::codeFor(locale);
}

void installTranslations(const QLocale &locale)
{
    static bool installed = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (installed || !application)
        return;
    installed = true;

    const QString suffix = QLatin1Char('_') + translationLanguage(locale) + QStringLiteral(".qm");
    const QDir tables(QStringLiteral(":/i18n"));
    for (const QString &name : tables.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        auto *translator = new QTranslator(application);
        if (translator->load(tables.filePath(name)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}
