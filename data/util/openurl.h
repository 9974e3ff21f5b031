#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Opens a link in the listener's browser. Only absolute http and https addresses are opened; any
// other text (another scheme, or text that is not an address) is ignored, so a link from the backend
// cannot start some other handler. Whether opening succeeded is not reported.
void openURLString(const QString &text);

// What finally opens an http(s) address. The default hands it to the desktop portal's OpenURI on the
// session bus (on the thread's event loop; the address stays off every command line), and only when
// no portal answers starts xdg-open with the address as its only argument. Tests install a recorder.
using URLOpener = std::function<void(const QUrl &)>;
void setURLOpener(URLOpener opener);
// Back to the default opener.
void resetURLOpener();
