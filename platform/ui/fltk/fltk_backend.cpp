// The windowed backend (FLTK 1.3).
#include "platform/ui/ui_internal.h"

namespace platform::ui::detail {
std::unique_ptr<Backend> makeWindowedBackend() { return nullptr; }
}  // namespace platform::ui::detail
