#pragma once

#include <QLocale>
#include <QString>

// The program's texts live in Qt Linguist tables looked up by key (qtTrId), one English and one
// Russian table per area, compiled into the resources as :/i18n/<area>_<language>.qm. A Russian
// system gets the Russian tables, every other one the English tables; a key that no table knows
// is shown as it stands.

// "ru" for a Russian locale, "en" otherwise.
QString translationLanguage(const QLocale &locale);

// Installs every table of the locale's language into the application, and Qt's own table of that
// language where the system has it, once per process (later calls do nothing). Call it after the QCoreApplication exists and before any text is looked up.
void installTranslations(const QLocale &locale = QLocale::system());
