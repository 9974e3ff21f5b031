#pragma once

// The popover's keep-open flag: while true, clicks into other applications leave the popover open.
// The own-station screens set it while their form is shown; the shell reads it when a click lands
// outside. Main thread only.
bool keepPopoverOpen();
void setKeepPopoverOpen(bool keep);
