#pragma once

#include <QString>
#include <QUrl>

// Addresses that come from peers (the backend's track lookup, covers, previews and links) are
// loaded or opened only when they are absolute http or https addresses with a host; anything else
// (a local file, a resource, another scheme, text that is no address) counts as no address.

// True for such an address.
bool isWebAddress(const QString &text);
// The address, or an empty QUrl when `text` is not such an address.
QUrl webAddress(const QString &text);
