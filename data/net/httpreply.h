#pragma once

#include "data/net/httprequest.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

// What the server answered: status, headers in order of arrival, body.
struct HttpReply
{
    QUrl url; // the final address, after redirects
    int statusCode = 0;
    QList<HttpHeader> headers;
    QByteArray body;

    // The value of header `name` (compared without letter case); empty when absent.
    QByteArray headerValue(const QByteArray &name) const;
    // The media type of the body without parameters, in lower case ("application/json").
    QByteArray mimeType() const;
};

// The media type of a Content-Type or Accept entry without its parameters, in lower case.
QByteArray mediaTypeOf(const QByteArray &headerValue);
