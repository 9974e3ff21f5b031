#include "app/shell/keeppopoveropen.h"

namespace {
bool keepOpen = false;
}

bool keepPopoverOpen()
{
    return keepOpen;
}

void setKeepPopoverOpen(bool keep)
{
    keepOpen = keep;
}
