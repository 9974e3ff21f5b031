#pragma once

#include <QStringList>

// Creates the services the main view reads, in the order building it first uses them (after the
// settings and the player). Returns their names, in order.
QStringList createMainViewServices();

// Creates the program's service singletons in their start-up order, as the last steps of the
// launch do (those made for the main view already exist). Returns their names, in order.
QStringList createServiceSingletons();

// The shared audio analyser, made last.
void createAudioAnalyzer();

// Asks the account to check its token (each time the popover shows).
void reloginAccount();
