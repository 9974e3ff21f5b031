/*
 * Holds one process-wide flag behind a getter and a setter, with no locking.
 */
#include "app/views/models/keeppopoveropen.h"

namespace {

bool keepOpen = false;

} // namespace

bool keepPopoverOpen()
{
    return keepOpen;
}

void setKeepPopoverOpen(bool keep)
{
    keepOpen = keep;
}
