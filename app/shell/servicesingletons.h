#pragma once

#include <QStringList>

// Creates the services the main view reads, in the order building it first uses them (after the
// settings and the player). Returns the names of those in the build, in order.
QStringList createMainViewServices();

// Creates the program's service singletons in their start-up order (each that the build has),
// as the last steps of the launch do. Returns the names of those created, in order.
QStringList createServiceSingletons();

// The shared audio analyser, made last.
void createAudioAnalyzer();

// Asks the account to check its token (each time the popover shows); nothing without an account
// service in the build.
void reloginAccount();
