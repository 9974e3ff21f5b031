#pragma once

// While true, clicks into other applications leave the popover open (the own-station form sets it
// while it is shown; it writes the same flag through the views, popoverHeldOpen()). Main thread only.
bool keepPopoverOpen();
void setKeepPopoverOpen(bool keep);
