#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The addresses the settings screens build from the backend's answers. Like every address from a
// peer they are opened or loaded only when they are web addresses (app/views/models/webaddress.h):
// mailto, file, javascript or a bare word is shown at most, never handed to the browser or the
// image loader.
namespace WebLinks {

// The page the update banner opens: the announced text when it is a web address, else the
// backend's project page for the listener's language ("<base>/projects?lang=<locale>").
QUrl updatePageAddress(const std::optional<QString> &announced, const QUrl &backendBaseUrl,
                       const QString &locale);

// A donation's icon: the backend's "/icons/" followed by the file name as it stands; none when
// the name is empty or the result is not a web address.
std::optional<QUrl> donationIconAddress(const QUrl &backendBaseUrl, const QString &imageName);

} // namespace WebLinks
