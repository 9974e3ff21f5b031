#pragma once

#include <QString>

// The favourites mode of the browsing benchmark (favorites.cpp).
struct FavoritesBenchOptions
{
    // "sign-in", "sign-in-again", "refresh", "launch", "drag", "leave", "leave-failing" or "limit"
    QString phase;
    QString account; // name:password
    int count = 0;   // the favourites the account holds on the backend
    int settleMs = 3000;
};

// Runs in the application object main() made.
int runFavoritesBench(const FavoritesBenchOptions &options);
