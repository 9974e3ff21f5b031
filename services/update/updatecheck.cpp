/*
 * Turns the backend's update-check reply into an update decision. UpdateInfo is decoded from each
 * JSON element of the reply and encoded back to JSON, and updateStateFor compares only the first
 * element's build number with the running build.
 */
#include "services/update/updatecheck.h"

#include "data/util/utils.h"

DecodeResult<UpdateInfo> UpdateInfo::decode(const QJsonValue &value, const JSONDecoder &decoder)
{
    // A missing or non-text "value" makes the decode fail as a whole instead of yielding an empty
    // build number.
    return decodeCatching([&] {
        const JSONObjectReader reader(value, decoder);
        UpdateInfo info;
        info.value = reader.required<QString>(QStringLiteral("value"));
        info.descr = reader.ifPresent<QString>(QStringLiteral("descr"));
        return info;
    });
}

EncodeResult<QJsonObject> UpdateInfo::encode(const JSONEncoder &) const
{
    QJsonObject object{{QStringLiteral("value"), value}};
    // Leaving "descr" out when absent mirrors decode, which accepts it missing.
    if (descr)
        object.insert(QStringLiteral("descr"), *descr);
    return object;
}

UpdateState updateStateFor(const QList<UpdateInfo> &newestBuilds, qint64 runningBuild)
{
    if (newestBuilds.isEmpty())
        return UpdateState::noUpdate();
    // Any later elements are ignored, whatever build numbers they carry.
    const UpdateInfo &newest = newestBuilds.first();
    // Example: running build 120 against value "125": 120 < 125, so needUpdate carrying descr.
    // With "120" or "119" the result is noUpdate.
    if (runningBuild < Utils::parseBuildNumber(newest.value))
        return UpdateState::needUpdate(newest.descr);
    return UpdateState::noUpdate();
}
