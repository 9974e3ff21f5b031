#pragma once

#include "data/json/jsoncoding.h"

#include <QString>

// The JSON records that the account exchanges with the backend. Keys equal the field names; every
// key is required; other keys are ignored.
namespace AccountRecords {

// Body of a sign-up.
struct SignupRequest
{
    QString username;
    QString password;

    EncodeResult<QJsonObject> encode(const JSONEncoder &encoder) const;
};

// Reply of the profile call; also the "user" object of a sign-in or sign-up reply.
struct MeRequest
{
    QString username;

    static DecodeResult<MeRequest> decode(const QJsonValue &value, const JSONDecoder &decoder);
};

// Reply of a sign-in or sign-up.
struct DecodableModel
{
    QString token;
    MeRequest user;

    static DecodeResult<DecodableModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
};

// Error reply of a sign-in or sign-up: the reason is a localisation key.
struct DecodableErrorModel
{
    QString reason;

    static DecodeResult<DecodableErrorModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
};

} // namespace AccountRecords
