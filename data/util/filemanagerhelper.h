#pragma once

#include <QString>
#include <optional>

// Text files in an application-group folder: <XDG data folder>/<appGroupID>, created when writing.
// File names are single names inside that folder: a name with "/" or ".." is refused.
// Outcomes are printed as diagnostic lines; nothing else is reported.
class FileManagerHelper
{
public:
    explicit FileManagerHelper(QString appGroupID);

    const QString &appGroupID() const { return m_appGroupID; }

    // The group folder, or none when there is no data folder or the identifier is not a plain name.
    std::optional<QString> containerPath() const;

    // Replaces the file with the UTF-8 text.
    void write(const QString &text, const QString &fileName) const;
    // The file's text; none when it cannot be read or is not valid UTF-8.
    std::optional<QString> read(const QString &fileName) const;

private:
    QString m_appGroupID;
};
