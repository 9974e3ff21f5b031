#pragma once

#include <QString>

// The favourites mode of the browsing benchmark (favorites.cpp).
struct FavoritesBenchOptions
{
    QString phase;   // "sign-in", "sign-in-again" or "launch"
    QString store;   // the store file
    QString account; // name:password
    int count = 0;   // the favourites the list shows at the end
    int settleMs = 3000;
};

int runFavoritesBench(const FavoritesBenchOptions &options);
