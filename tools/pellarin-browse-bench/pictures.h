#pragma once

// The pictures mode of the browsing benchmark (pictures.cpp).
struct PicturesBenchOptions
{
    int pictures = 13; // logos on screen
    int trickling = 6; // of them, those whose host sends one byte every `trickleMs`
    int trickleMs = 5000;
    bool sameHost = false; // the healthy logos come from the trickling host too
    int timeoutMs = 120000;
};

int runPicturesBench(const PicturesBenchOptions &options);
