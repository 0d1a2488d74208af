#include "converter/file_utilities.h"

#include <gtest/gtest.h>
