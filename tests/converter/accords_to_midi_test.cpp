#include "converter/accords_to_midi.h"

#include <gtest/gtest.h>
