#pragma once

#include "data/json/jsoncoding.h"

#include <QString>

// The records of Last.fm's replies. Keys equal the field names; every key is required; other keys
// are ignored.
namespace LastFMRecords {

struct TokenModel
{
    QString token;

    static DecodeResult<TokenModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
};

// A linked session: the Last.fm user name and the session key.
struct SessionSubModel
{
    QString name;
    QString key;

    static DecodeResult<SessionSubModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
    bool operator==(const SessionSubModel &) const = default;
};

struct SessionModel
{
    SessionSubModel session;

    static DecodeResult<SessionModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
};

// Last.fm's error reply, also the error of the client's own calls ("No token", "Unknown error",
// with error 0).
struct ErrorModel
{
    QString message;
    int error = 0;

    static DecodeResult<ErrorModel> decode(const QJsonValue &value, const JSONDecoder &decoder);
    bool operator==(const ErrorModel &) const = default;
};

} // namespace LastFMRecords
