#pragma once

#include <QString>
#include <chrono>
#include <optional>

// A regular-expression search for expressions that come from outside (a station's record): it
// gives up at a deadline however the expression behaves, so a pattern that backtracks without end
// or compares long back-references cannot hold a thread for longer than it was given.
//
// The syntax and defaults are those of QRegularExpression: PCRE2 in UTF-16 mode, case-sensitive,
// "." stops at line ends, anchors only at the ends of the whole text.
namespace BoundedSearch {

using Deadline = std::chrono::steady_clock::time_point;

struct Result
{
    // Capture group 1 of the first match; nothing without a match, without a group 1 in it, or
    // for a pattern that does not compile.
    std::optional<QString> groupOne;
    // The deadline passed before the search ended; `groupOne` is then nothing.
    bool abandoned = false;
};

Result firstGroupOne(const QString &text, const QString &pattern, Deadline deadline);

// The first `maxLength` characters of `text`, without a surrogate pair cut in two (half of one
// would make the whole text invalid UTF-16, which matches nothing).
QString leading(const QString &text, qsizetype maxLength);

} // namespace BoundedSearch
