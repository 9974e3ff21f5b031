#pragma once

#include <QStringList>

// Creates the program's service singletons in their start-up order (each that the build has),
// as the last steps of the launch do. Returns the names of those created, in order.
QStringList createServiceSingletons();

// The shared audio analyser, made last.
void createAudioAnalyzer();

// Asks the account to check its token (each time the popover shows); nothing without an account
// service in the build.
void reloginAccount();
