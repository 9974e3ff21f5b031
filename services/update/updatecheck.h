#pragma once

#include "data/json/jsoncoding.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// The application's identifier, the key under which the backend keeps its newest build.
inline constexpr const char *applicationIdentifier = "app.pellarin.Pellarin";

// The result of the update check.
class UpdateState
{
    Q_GADGET

public:
    enum class Kind {
        needUpdate, // a newer build exists; description() may tell about it
        wait,       // no answer yet
        noUpdate,   // no newer build, or the check failed
    };
    Q_ENUM(Kind)

    UpdateState() = default; // wait

    static UpdateState wait() { return UpdateState(Kind::wait); }
    static UpdateState noUpdate() { return UpdateState(Kind::noUpdate); }
    static UpdateState needUpdate(std::optional<QString> description)
    {
        return UpdateState(Kind::needUpdate, std::move(description));
    }

    Kind kind() const { return m_kind; }
    const std::optional<QString> &description() const { return m_description; }

    bool operator==(const UpdateState &) const = default;

private:
    explicit UpdateState(Kind kind, std::optional<QString> description = std::nullopt)
        : m_kind(kind)
        , m_description(std::move(description))
    {}

    Kind m_kind = Kind::wait;
    std::optional<QString> m_description;
};

// One element of the backend's reply to the update check.
struct UpdateInfo
{
    QString value;                // the newest build number, as decimal text
    std::optional<QString> descr; // what that build brings

    // "value" must be text; "descr" may be missing or null, else it must be text.
    static DecodeResult<UpdateInfo> decode(const QJsonValue &value, const JSONDecoder &decoder);
    // "value", then "descr" only when present.
    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;

    bool operator==(const UpdateInfo &) const = default;
};

// What the backend's list means for a program of build `runningBuild`: only the first element
// counts; its value is read as a build number (anything that is not one counts as 0).
UpdateState updateStateFor(const QList<UpdateInfo> &newestBuilds, qint64 runningBuild);
