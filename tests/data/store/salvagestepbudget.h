#pragma once

#include "data/store/damagedstore.h"

#include <QtGlobal>
#include <atomic>

// Counts a salvage's steps (each a page read or a row written) and stops the salvage once it has
// taken more than its bound: a salvage that loops ends, and the test sees by how much it went over.
struct SalvageStepBudget
{
    explicit SalvageStepBudget(qint64 bound)
        : bound(bound)
    {}
    SalvageStepBudget(const SalvageStepBudget &) = delete;
    SalvageStepBudget &operator=(const SalvageStepBudget &) = delete;

    // The control to hand to the salvage; it refers to this budget, which must outlive it.
    DamagedStore::SalvageControl control()
    {
        DamagedStore::SalvageControl control;
        control.stop = &stop;
        control.onStep = [this] {
            if (++steps > bound)
                stop = true;
        };
        return control;
    }
    bool held() const { return steps <= bound; }

    const qint64 bound;
    qint64 steps = 0;
    std::atomic<bool> stop{false};
};
