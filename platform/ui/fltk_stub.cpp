// Without the toolkit there is no windowed backend.
#include "platform/ui/ui_internal.h"

#ifndef AMBITONE_HAVE_FLTK
namespace platform::ui::detail {
std::unique_ptr<Backend> makeWindowedBackend() { return nullptr; }
}  // namespace platform::ui::detail
#endif
