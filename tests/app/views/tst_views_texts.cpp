// Every text key the program shows has a text in the English and in the Russian table: no raw key
// reaches the screen. The keys are read from the sources (every literal passed to Texts.get,
// localized, qsTrId or qtTrId) plus those the program makes at run time. A key that several
// areas' tables carry has the same text in each, since only one of them can show.

#include "app/views/models/filesizetext.h"
#include "app/views/models/tabmenumodel.h"
#include "app/views/models/tips.h"
#include "app/views/registerviews.h"
#include "playback/eq/eqpresets.h"
#include "tests/support/languagetables.h"
#include "ui/settings/models/settingsviewmodel.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Keys that are diagnostics or backend path segments, not texts a person reads.
const QSet<QString> notShownKeys = {QStringLiteral("locale")};

QSet<QString> keysInSources()
{
    static const QRegularExpression call(
        QStringLiteral("(?:Texts\\.get|localized|qsTrId|qtTrId)\\(\\s*\"((?:[^\"\\\\]|\\\\.)+)\"\\s*\\)"));
    // The tests' folder is set by CTest; the sources are one level up.
    QDir root(qEnvironmentVariable("PELLARIN_TEST_SOURCE_DIR"));
    root.cdUp();
    QSet<QString> keys;
    const char *folders[] = {"app", "ui", "services", "playback", "data", "platform"};
    for (const char *folder : folders) {
        QDirIterator files(root.filePath(QLatin1String(folder)), {"*.cpp", "*.h", "*.qml"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : call.globalMatch(text))
                keys.insert(match.captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\"")));
        }
    }
    return keys;
}

// Keys the program makes at run time rather than spelling them in a call.
QSet<QString> keysMadeAtRunTime()
{
    QSet<QString> keys;
    for (const EQPresets preset : EQPresets::allCases())
        keys.insert(QString::fromUtf8(preset.titleKey()));
    for (const QString &key : Tips::textKeys() + TabMenuModel::nameKeys() + SettingsViewModel::textKeys())
        keys.insert(key);
    // The Last.fm client's own error texts, shown in the Last.fm panel.
    keys << QStringLiteral("Unknown error") << QStringLiteral("No token");
    return keys;
}

// The texts of the tables of one language (app/views/i18n, ui/<area>/i18n), by file and key, read
// from the sources.
QHash<QString, QHash<QString, QString>> tableSources(const QString &language)
{
    QDir root(qEnvironmentVariable("PELLARIN_TEST_SOURCE_DIR"));
    root.cdUp();
    QHash<QString, QHash<QString, QString>> tables;
    for (const char *folder : {"app", "ui"}) {
        const QString pattern = QStringLiteral("*_") + language + QStringLiteral(".ts");
        QDirIterator files(root.filePath(QLatin1String(folder)), {pattern}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QHash<QString, QString> &texts = tables[root.relativeFilePath(file.fileName())];
            QXmlStreamReader xml(&file);
            QString key;
            while (!xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("message"))
                    key = xml.attributes().value(QLatin1String("id")).toString();
                else if (xml.name() == QLatin1String("translation"))
                    texts.insert(key, xml.readElementText());
            }
        }
    }
    return tables;
}

} // namespace

class TextsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyHasTextInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Russian") << QStringLiteral("ru");
    }

    void everyKeyHasTextInBothLanguages()
    {
        QFETCH(QString, language);
        registerPellarinViews(); // links the tables' resources in

        const QDir tables(QStringLiteral(":/i18n"));
        const QStringList names = tables.entryList({QStringLiteral("*_") + language + QStringLiteral(".qm")});
        QVERIFY2(!names.isEmpty(), "no compiled table in the resources");
        std::vector<std::unique_ptr<QTranslator>> translators;
        for (const QString &name : names) {
            translators.push_back(std::make_unique<QTranslator>());
            QVERIFY2(translators.back()->load(tables.filePath(name)), qPrintable(name));
        }
        const auto textFor = [&](const QString &key) {
            for (const auto &translator : translators) {
                const QString text = translator->translate(nullptr, key.toUtf8().constData());
                if (!text.isEmpty())
                    return text;
            }
            return QString();
        };

        QVERIFY2(!qEnvironmentVariableIsEmpty("PELLARIN_TEST_SOURCE_DIR"), "run it through CTest");
        QSet<QString> keys = keysInSources() + keysMadeAtRunTime();
        keys -= notShownKeys;
        QVERIFY(keys.size() > 10);
        QStringList missing;
        for (const QString &key : std::as_const(keys)) {
            const QString text = textFor(key);
            // A key that is an English sentence may stand as its own English text; a snake_case
            // key never may.
            const bool identifier = key.contains(QLatin1Char('_')) && !key.contains(QLatin1Char(' '));
            if (text.isEmpty() || (identifier && text == key))
                missing.append(key);
        }
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no text for: ") + missing.join(QStringLiteral(", "))));
    }

    void aKeyHasOneText_data() { everyKeyHasTextInBothLanguages_data(); }

    void aKeyHasOneText()
    {
        QFETCH(QString, language);
        QVERIFY2(!qEnvironmentVariableIsEmpty("PELLARIN_TEST_SOURCE_DIR"), "run it through CTest");
        const auto tables = tableSources(language);
        QVERIFY(tables.size() >= 5);
        QHash<QString, QPair<QString, QString>> first; // key: (table, text)
        QStringList differing;
        for (auto table = tables.cbegin(); table != tables.cend(); ++table) {
            QVERIFY2(!table.value().isEmpty(), qPrintable(table.key()));
            for (auto text = table.value().cbegin(); text != table.value().cend(); ++text) {
                const auto seen = first.constFind(text.key());
                if (seen == first.cend())
                    first.insert(text.key(), {table.key(), text.value()});
                else if (seen->second != text.value())
                    differing.append(
                        QStringLiteral("%1 (%2: \"%3\", %4: \"%5\")")
                            .arg(text.key(), seen->first, seen->second, table.key(), text.value()));
            }
        }
        QVERIFY(first.contains(QStringLiteral("automatic_scrobbling_message")));
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QStringLiteral("; "))));
    }

    void fileSizesInTheLanguagesUnits_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const QList<std::tuple<qint64, const char *, const char *>> sizes = {
            {0, "0 B", "0 Б"},
            {1, "1 B", "1 Б"},
            {1023, "1,023 B", "1 023 Б"},
            {1024, "1.00 KiB", "1,00 КиБ"},
            {2345, "2.29 KiB", "2,29 КиБ"},
            {5 * 1024 * 1024 + 300000, "5.29 MiB", "5,29 МиБ"},
            {Q_INT64_C(3) * 1024 * 1024 * 1024 / 2, "1.50 GiB", "1,50 ГиБ"},
            {Q_INT64_C(5) * 1024 * 1024 * 1024 * 1024 * 1024, "5,120.00 TiB", "5 120,00 ТиБ"},
            {-1, "", ""},
        };
        for (const auto &[bytes, english, russian] : sizes) {
            QTest::addRow("en %lld", bytes) << QStringLiteral("en") << bytes << QString::fromUtf8(english);
            QTest::addRow("ru %lld", bytes) << QStringLiteral("ru") << bytes << QString::fromUtf8(russian);
        }
    }

    // A file's size: the language's own units (Qt's leave the binary ones in English in Russian)
    // and the locale's digits.
    void fileSizesInTheLanguagesUnits()
    {
        QFETCH(QString, language);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        registerPellarinViews(); // links the tables' resources in
        const TestSupport::LanguageTables tables(language);
        QVERIFY(tables.loaded());
        const QLocale locale(language == QLatin1String("ru") ? QLocale::Russian : QLocale::English,
                             language == QLatin1String("ru") ? QLocale::Russia : QLocale::UnitedStates);
        // The group separator of Russian is a no-break space.
        QCOMPARE(fileSizeText(bytes, locale).replace(QChar(0x00a0), QLatin1Char(' ')), text);
    }
};

QTEST_GUILESS_MAIN(TextsTest)
#include "tst_views_texts.moc"
