#pragma once
// The dialog layouts of accordgen: 101 main, 102 results, 103 auto-convert.

#include "platform/ui/window.h"

// Layout index 0, 1 or 2. The tables live for the whole run.
const platform::ui::DialogLayout& dialogLayout(int layout);
