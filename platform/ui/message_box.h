#pragma once
// Modal message boxes. initialize() (message_loop.h) installs messageBox as the
// platform/core message-box hook, so platform::systemMessageBox reaches it.
#include <cstdint>
#include <string_view>

#include "platform/core/ui_hooks.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Shows text with a caption and an OK button, owned by `owner` (may be absent),
// and waits until it is closed; returns platform::IDOK. The headless backend
// records the box (headless.h), writes "caption: text" to standard error and
// answers OK at once.
std::int32_t messageBox(Window owner, std::u16string_view text, std::u16string_view caption,
                        std::uint32_t type = platform::MB_OK);

}  // namespace platform::ui
