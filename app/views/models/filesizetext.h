#pragma once

#include <QLocale>
#include <QString>

// A file's size as the listener's language writes it: whole bytes below 1 KiB, else the binary
// unit it reaches with two decimals in the locale's digits: "512 B", "2.29 KiB", "2,29 КиБ".
// (Qt's own formatting keeps the binary units in English in Russian, "2,29 KiB", and says
// "512 байты".) Empty for a negative size.
QString fileSizeText(qint64 bytes, const QLocale &locale = QLocale());
