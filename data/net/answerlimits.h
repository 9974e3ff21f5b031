#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

class QNetworkReply;

// How much and how long an answer from the network may take, and the guard that holds a reply to it.
namespace AnswerLimits {

inline constexpr qint64 kibibyte = 1024;
inline constexpr qint64 mebibyte = 1024 * kibibyte;

// Any backend answer whose request names no smaller limit. The largest real one is the favourites
// list: 20,000 stations come to about 10 MB.
inline constexpr qint64 backendAnswer = 32 * mebibyte;
// One search page of 100 stations is 30 to 300 KB; the rest is room for long stream lists.
inline constexpr qint64 searchPage = 8 * mebibyte;
// The country list (about 250 entries of four short texts), links, donations and account records.
inline constexpr qint64 smallList = 2 * mebibyte;
// A station logo, a flag or a cover: a large photo is 1 to 3 MB as JPEG, a logo far less.
inline constexpr qint64 picture = 8 * mebibyte;

// Longest a whole backend exchange may take, however slowly its bytes come. Longer than the
// 60 s the session waits for any data, so a server that says nothing still fails as a time-out.
inline constexpr std::chrono::milliseconds backendDeadline{90'000};

// Ends `reply` once its body is known to pass `maximumBytes`: at once when the announced length is
// larger, else as soon as more bytes have come. `exceeded` runs once, just before the abort, with
// the reason in words and the body bytes the client had taken in by then.
void abortWhenLarger(QNetworkReply *reply, qint64 maximumBytes,
                     std::function<void(const QString &reason, qint64 receivedBytes)> exceeded = {});

// Ends `reply` when it is still running after `deadline`, however its bytes trickle. `passed` runs
// once, just before the abort, with the body bytes taken in by then.
void abortAtDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline,
                     std::function<void(qint64 receivedBytes)> passed = {});

} // namespace AnswerLimits
