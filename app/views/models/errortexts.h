#pragma once

#include "data/net/httperror.h"

#include <QString>
#include <optional>

// What the screens say when a request to the backend or to Last.fm failed: one short text in the
// listener's language for each kind of failure (no connection, the service could not do it, its
// answer could not be read), followed on a line of its own by the reason the service gave, when it
// gave one. The error's own description is for the diagnostics only: it names Qt's and the
// decoder's words, which no listener should read.
namespace ErrorTexts {

enum class Category {
    NoConnection,  // nothing or no complete answer came back
    ServiceFailed, // the service answered with a failure
    Unreadable,    // an answer came that the program cannot read
};

// By the kind alone: a deadline counts as no connection, as when nothing of the answer came.
Category categoryOf(HttpError::Kind kind);
// By the kind and what came: an answer that began and did not finish in time cannot be read.
Category categoryOf(const HttpError &error);

// The short text of the category, looked up in the texts.
QString categoryText(Category category);

// The short text for `kind`, then `reason` (the service's own words, shown as they came) when it
// is not empty.
QString text(HttpError::Kind kind, const QString &reason = QString());
QString text(const HttpError &error, const QString &reason = QString());

// A failure that a service reported by its kind, or only as a text (a reason of its own or a text
// that is already the listener's): with a kind, text() of it; without, `message` as it stands.
QString text(std::optional<HttpError::Kind> kind, const QString &reason, const QString &message);
QString text(const std::optional<HttpError> &error, const QString &reason, const QString &message);

} // namespace ErrorTexts
