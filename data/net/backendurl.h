#pragma once

#include <QUrl>

// The backend's base address: the build-time value, or the environment variable
// PELLARIN_BACKEND_URL when it holds a loopback http address (for tests and local runs).
// Any other override is ignored with a diagnostic. Read once, on first use.
QUrl backendBaseUrl();

// The backend's base address followed by `path` ("/users/me"), as address text.
QString backendAddress(const QString &path);

// `override` (the value of the environment variable `variable`) when it is a loopback http address,
// else `fixed`, the address of `replaced` ("the backend"); an ignored override is printed. Without
// a trailing slash either way.
QUrl withLoopbackOverride(const QUrl &fixed, const QString &override, const QString &variable,
                          const QString &replaced);

// Reads the base address from `buildValue` and `override` as backendBaseUrl() does.
QUrl resolveBackendBaseUrl(const QString &buildValue, const QString &override);

// True for http addresses on 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHttpUrl(const QUrl &url);
bool isLoopbackHost(const QString &host);
