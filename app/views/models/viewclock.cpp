#include "app/views/models/viewclock.h"

const ViewClock *ViewClock::steady()
{
    static const SteadyViewClock clock;
    return &clock;
}
