#pragma once

#include <QString>
#include <QUrl>

// Which addresses the browsing screens load pictures from or open: only absolute http and https
// addresses with a host. Addresses that come from the backend or Last.fm (file:, qrc:, data: and
// the like) are refused, so peer data never makes the program read a local file or a resource.
namespace AddressRules {

// `text` (spaces around it ignored) as a web address (app/views/models/webaddress.h); empty when it
// is none.
QString webAddress(const QString &text);
// The base followed by `folder`, the percent-encoded `name` and `suffix`; empty when the name is
// empty or the base is no web address.
QString backendPicture(const QUrl &base, const QString &folder, const QString &name, const QString &suffix);

} // namespace AddressRules
