#pragma once

#include <QLocale>
#include <QString>

class HTTPSession;

// The backend's language segment of the station paths ("/stations/<locale>/search"): the text of
// the localisation key "locale". Our translations carry no table, so the key is given a value here:
// "ru" for a Russian system language, "en" for every other.
namespace BackendLocale {

// "ru" when `locale` speaks Russian, else "en".
QString codeFor(const QLocale &locale);

// Installs, once, the translation of the key "locale" for the system language. Needs the
// application object; before it exists the key keeps showing as itself.
void installTranslation();

// localized("locale"), after installTranslation().
QString current();

} // namespace BackendLocale

// The session's backend base address followed by `path` ("/stations/en/country"), as address text.
QString backendAddress(const HTTPSession &session, const QString &path);

// `text` percent-encoded for use as one path segment.
QString encodedPathSegment(const QString &text);
