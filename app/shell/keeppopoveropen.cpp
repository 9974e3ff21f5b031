#include "app/shell/keeppopoveropen.h"

#include "ui/browse/models/browseservices.h"

// The flag lives with the views, whose own-station screens write it.
bool keepPopoverOpen()
{
    return popoverHeldOpen();
}

void setKeepPopoverOpen(bool keep)
{
    setPopoverHeldOpen(keep);
}
