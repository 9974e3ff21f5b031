#pragma once

#include <QString>

// Looks a user-visible text up by its key (a snake_case identifier or an English sentence) in the
// installed translations; a key with no translation is shown as it stands.
QString localized(const char *key);
QString localized(const QString &key);
