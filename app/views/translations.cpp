#include "app/views/translations.h"

#include "services/stations/backendlocale.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The two labels of Qt's own file dialog that Qt's tables (6.4) leave in English, taken from the
// program's tables when they are installed.
class FileDialogTexts : public QTranslator
{
public:
    explicit FileDialogTexts(QObject *parent)
        : QTranslator(parent)
        , m_filter(qtTrId("qt_file_dialog_filter"))
        , m_fileName(qtTrId("qt_file_dialog_file_name"))
    {}

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "FileDialog") != 0 || !sourceText)
            return QString();
        if (qstrcmp(sourceText, "Filter") == 0)
            return m_filter;
        if (qstrcmp(sourceText, "File name") == 0)
            return m_fileName;
        return QString();
    }
    bool isEmpty() const override { return false; }

private:
    QString m_filter;
    QString m_fileName;
};

} // namespace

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

    // Qt's own texts (the buttons of its dialogs and the like) in the same language, where the
    // system has Qt's tables (qt6-translations-l10n); English needs none.
    const QString language = translationLanguage(locale);
    auto *qtTexts = new QTranslator(application);
    if (language != QLatin1String("en") &&
        qtTexts->load(QStringLiteral("qt_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;

    const QString suffix = QLatin1Char('_') + language + QStringLiteral(".qm");
    const QDir tables(QStringLiteral(":/i18n"));
    for (const QString &name : tables.entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        auto *translator = new QTranslator(application);
        if (translator->load(tables.filePath(name)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    QCoreApplication::installTranslator(new FileDialogTexts(application));
}
