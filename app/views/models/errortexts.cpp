/*
 * Turns HTTP failures into text for the listener. A kind, or a whole error, maps to one of three
 * categories, each category maps to a localized short text, and a trimmed reason is added on its
 * own line.
 */
#include "app/views/models/errortexts.h"

#include "data/util/localization.h"

namespace ErrorTexts {

Category categoryOf(HttpError::Kind kind)
{
    using Kind = HttpError::Kind;
    switch (kind) {
    case Kind::InvalidAddress:
    case Kind::HostNotAllowed:
    case Kind::RedirectRefused:
    case Kind::TimedOut:
    case Kind::DeadlinePassed:
    case Kind::Transport:
        return Category::NoConnection;
    case Kind::UnacceptableStatus:
        return Category::ServiceFailed;
    case Kind::UnacceptableContentType:
    case Kind::Decoding:
    case Kind::TooLarge:
        return Category::Unreadable;
    }
    // Reached only for a value outside the enum's named kinds.
    return Category::ServiceFailed;
}

Category categoryOf(const HttpError &error)
{
    // A deadline that passed after the answer began counts as a broken answer, not as a missing
    // connection.
    if (error.kind() == HttpError::Kind::DeadlinePassed && error.answerBegan())
        return Category::Unreadable;
    return categoryOf(error.kind());
}

QString categoryText(Category category)
{
    switch (category) {
    case Category::NoConnection:
        return localized("error_no_connection");
    case Category::ServiceFailed:
        return localized("error_service_failed");
    case Category::Unreadable:
        // Unreadable, and any value outside the enum, falls through to the unreadable-answer text.
        break;
    }
    return localized("error_unreadable_answer");
}

namespace {

QString textOf(Category category, const QString &reason)
{
    const QString shortText = categoryText(category);
    const QString shownReason = reason.trimmed();
    // A reason of only spaces adds nothing. " Bad key " gives the short text, a line break and
    // "Bad key".
    return shownReason.isEmpty() ? shortText : shortText + QLatin1Char('\n') + shownReason;
}

} // namespace

QString text(HttpError::Kind kind, const QString &reason)
{
    return textOf(categoryOf(kind), reason);
}

QString text(const HttpError &error, const QString &reason)
{
    return textOf(categoryOf(error), reason);
}

QString text(std::optional<HttpError::Kind> kind, const QString &reason, const QString &message)
{
    // Without a kind, message comes back untouched: it is neither trimmed nor given a category.
    return kind ? text(*kind, reason) : message;
}

QString text(const std::optional<HttpError> &error, const QString &reason, const QString &message)
{
    return error ? text(*error, reason) : message;
}

} // namespace ErrorTexts
