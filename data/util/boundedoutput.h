#pragma once

#include <QtGlobal>

// Keeps what the program prints, its own lines and Qt's, to what a session's journal can take.
// One message handler, installed at start-up, writes every message to standard error:
// - a line longer than `lineBytes` is cut there, with a marker saying how much was left out (an
//   address of megabytes inside a picture would otherwise be printed whole, for every picture);
// - a warning that comes again and again (the same type, category and text) is printed `repeats`
//   times in the whole run, however many other messages come between; the ones after are counted,
//   and the counts are printed by printRepeatCounts(), which runs at exit as well. Debug and info
//   messages are printed only where someone turned them on (--verbose, QT_LOGGING_RULES), so each
//   of them is printed, however often it comes.
// The memory it takes is bounded whatever is printed: `distinctMessages` messages are followed
// each with its own count; past that the one seen longest ago is forgotten, its count going to one
// line shared by every forgotten message. How often each message was printed is kept exactly, in 8
// bytes, for the first `messagesRemembered` different messages, so a message that comes back is
// never printed more than `repeats` times in all, and one never seen before is always printed. A
// message first seen past that many is held to `repeats` only while it is followed: it is printed
// afresh each time it comes back after `distinctMessages` others.
// Each line goes out in one write, so lines printed from several threads never run together.
namespace BoundedOutput {

struct Limits
{
    // Room for any useful line: the diagnostics print at most 4 KiB characters of a body.
    qsizetype lineBytes = 8 * 1024;
    int repeats = 5;                  // enough to see that it repeats
    qsizetype countLineChars = 80;    // how much of a repeated message its count line shows
    int distinctMessages = 1000;      // messages followed each with its own count
    // Messages whose prints are kept: 786,432 fill a table of 2^20 slots, 8 MiB, to 3/4.
    qsizetype messagesRemembered = 786'432;
};

// Puts the handler in place; the limits may be set again by a later call.
void install(Limits limits = Limits());
// Puts back the handler that was in place before install(), printing the counts first.
void uninstall();
// Prints one line per message that was held back since the last call: how many times, and its start.
void printRepeatCounts();

} // namespace BoundedOutput
