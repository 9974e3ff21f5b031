#pragma once

#include <QObject>

namespace Shell {
Q_NAMESPACE

// A click on the status item. The primary click is the plain left click; the secondary click (the
// middle button) stands for a click with the Option key held; the context click is the right button.
enum class TrayClick { primary, secondary, context };
Q_ENUM_NS(TrayClick)

enum class ClickAction { closePopover, showPopover, togglePlayback };
Q_ENUM_NS(ClickAction)

// What a click on the status item does. While the popover is shown every click closes it. A context
// click always opens it. Otherwise a plain click opens it and an Option click toggles playback, or
// the other way round when `optionKeyForOpenPlayer` is on.
ClickAction routeTrayClick(TrayClick click, bool optionKeyForOpenPlayer, bool popoverShown);

} // namespace Shell
