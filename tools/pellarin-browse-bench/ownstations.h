#pragma once

// The own-stations mode of the browsing benchmark (ownstations.cpp).
struct OwnStationsBenchOptions
{
    int stations = 0;  // own stations in the store before the screen opens
    int additions = 0; // stations then added one by one, as the form's save adds them
    int settleMs = 5000;
};

int runOwnStationsBench(const OwnStationsBenchOptions &options);
