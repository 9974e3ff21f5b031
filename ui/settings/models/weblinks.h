#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Which addresses from the backend the settings screens open or load. Only absolute http and https
// addresses with a host qualify; every other text (mailto, file, javascript, a bare word) is shown
// at most, never handed to the browser or the image loader.
namespace WebLinks {

// `text` as an address the browser may open; none when it is not an absolute http(s) address.
std::optional<QUrl> webAddress(const QString &text);
bool isWebAddress(const QString &text);

// The page the update banner opens: the announced text when it is a web address, else the
// backend's project page for the listener's language ("<base>/projects?lang=<locale>").
QUrl updatePageAddress(const std::optional<QString> &announced, const QUrl &backendBaseUrl,
                       const QString &locale);

// A donation's icon: the backend's "/icons/" followed by the file name as it stands; none when
// the name is empty or the result is not a web address.
std::optional<QUrl> donationIconAddress(const QUrl &backendBaseUrl, const QString &imageName);

} // namespace WebLinks
