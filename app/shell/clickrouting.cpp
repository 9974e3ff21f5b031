/*
 * Picks what a click on the status item does, from the popover state and the Option-key setting.
 */
#include "app/shell/clickrouting.h"

namespace Shell {

ClickAction routeTrayClick(TrayClick click, bool optionKeyForOpenPlayer, bool popoverShown)
{
    if (popoverShown)
        return ClickAction::closePopover;
    if (click == TrayClick::context)
        return ClickAction::showPopover;
    const bool optionHeld = click == TrayClick::secondary;
    // Example: a plain click has optionHeld false, which with the setting off matches, so it opens
    // the popover.
    return optionHeld == optionKeyForOpenPlayer ? ClickAction::showPopover : ClickAction::togglePlayback;
}

} // namespace Shell
