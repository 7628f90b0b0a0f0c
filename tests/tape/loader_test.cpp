#include <gtest/gtest.h>
#include "tape/tape_image.h"
TEST(Placeholder, Builds) { SUCCEED(); }
