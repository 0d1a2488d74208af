#pragma once
// Hooks through which code below the dialog layer reaches it without linking
// the toolkit. The dialog layer installs them at start-up; until then the
// fallbacks below apply.
#include <cstdint>

namespace platform {

// An opaque window handle of the dialog layer (null: no window).
using WindowHandle = void*;

// Message box style flags and results used by the programs.
inline constexpr std::uint32_t MB_OK = 0x00000000;
inline constexpr std::int32_t IDOK = 1;

// Shows a modal message box: owner (may be null), text, caption (null or
// empty: none), style flags; returns the button pressed (IDOK...).
using MessageBoxHook = std::int32_t (*)(WindowHandle owner, const char16_t* text, const char16_t* caption,
                                        std::uint32_t type);

// Removes every pending message of kind `messageId` for `window` from the
// dialog layer's queue without dispatching it; returns how many were removed.
using DrainHook = std::int32_t (*)(WindowHandle window, std::uint32_t messageId);

// Install with null to return to the fallback. Not thread-safe: install once
// at start-up, before any message is shown.
void installMessageBoxHook(MessageBoxHook hook);
void installDrainHook(DrainHook hook);

// The system message box: the installed hook, or else the text is written to
// standard error as "caption: text" ("text" without a caption) and IDOK returned.
std::int32_t systemMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                              std::uint32_t type);

// The installed drain hook, or 0 when none is installed (no queue exists).
std::int32_t drainPendingMessages(WindowHandle window, std::uint32_t messageId);

}  // namespace platform
