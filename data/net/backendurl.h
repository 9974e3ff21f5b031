#pragma once

#include <QUrl>

// The backend's base address: the build-time value, or the environment variable
// PELLARIN_BACKEND_URL when it holds a loopback http address (for tests and local runs).
// Any other override is ignored with a diagnostic. Read once, on first use.
QUrl backendBaseUrl();

// The backend's base address followed by `path` ("/users/me"), as address text.
QString backendAddress(const QString &path);

// Reads the base address from `buildValue` and `override` as backendBaseUrl() does.
QUrl resolveBackendBaseUrl(const QString &buildValue, const QString &override);

// True for http addresses on 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHttpUrl(const QUrl &url);
bool isLoopbackHost(const QString &host);
