/*
 * Gets the backend language code by installing, once, a translator that answers only the key
 * "locale". Also builds backend addresses from the session's base address and percent-encoded
 * segments.
 */
#include "services/stations/backendlocale.h"

#include "data/net/httpsession.h"
#include "data/util/localization.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstring>

namespace {

// Answers the key "locale" and nothing else, so every other key still falls back to itself.
class LocaleKeyTranslator : public QTranslator
{
public:
    explicit LocaleKeyTranslator(QString code, QObject *parent)
        : QTranslator(parent)
        , m_code(std::move(code))
    {}

    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        if (sourceText && std::strcmp(sourceText, "locale") == 0)
            return m_code;
        // An empty answer lets the lookup fall through to other translators or to the key itself.
        return {};
    }

    bool isEmpty() const override { return false; }

private:
    QString m_code;
};

} // namespace

namespace BackendLocale {

QString codeFor(const QLocale &locale)
{
    return locale.language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

void installTranslation()
{
    static bool installed = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (installed || !application)
        return;
    // The flag is set only when installation succeeds, so a failed attempt is tried again on the
    // next call; the application owns the translator as its parent.
    installed =
        QCoreApplication::installTranslator(new LocaleKeyTranslator(codeFor(QLocale::system()), application));
}

QString current()
{
    installTranslation();
    return localized("locale");
}

} // namespace BackendLocale

QString backendAddress(const HTTPSession &session, const QString &path)
{
    // Stripping the trailing slash keeps a base that ends in "/" from doubling the slash at the
    // start of `path`.
    return session.configuration().backendBaseUrl.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash) +
           path;
}

QString encodedPathSegment(const QString &text)
{
    // toPercentEncoding leaves only unreserved characters, so "/", "&", "?" and spaces in the text
    // cannot split the path or query; the result is plain ASCII.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
