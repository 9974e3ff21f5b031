#pragma once

// While true, clicks into other applications leave the popover open (the own-station form sets it
// while it is shown). Main thread only.
bool keepPopoverOpen();
void setKeepPopoverOpen(bool keep);
