/*
 * Checks that the test build links and that a one-letter id passes validation.
 */
#include <gtest/gtest.h>

#include "model/validate.h"

TEST(Smoke, Builds) { EXPECT_TRUE(sorvik::model::validate_id("a").ok()); }
