#pragma once

// The program's texts in one language for a test, whatever the machine's language: the compiled
// tables of that language in the resources (":/i18n/*_<language>.qm", linked in by
// registerPellarinViews()) are put before any others while the object lives. Header only: the
// test support library links no views.

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>
#include <memory>
#include <vector>

namespace TestSupport {

class LanguageTables
{
public:
    explicit LanguageTables(const QString &language)
    {
        const QDir tables(QStringLiteral(":/i18n"));
        for (const QString &name :
             tables.entryList({QStringLiteral("*_") + language + QStringLiteral(".qm")})) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(tables.filePath(name)) &&
                QCoreApplication::installTranslator(translator.get()))
                m_translators.push_back(std::move(translator));
        }
    }
    ~LanguageTables()
    {
        for (const auto &translator : m_translators)
            QCoreApplication::removeTranslator(translator.get());
    }
    LanguageTables(const LanguageTables &) = delete;
    LanguageTables &operator=(const LanguageTables &) = delete;

    bool loaded() const { return !m_translators.empty(); }

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};

} // namespace TestSupport
