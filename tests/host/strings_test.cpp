/*
 * Checks the string table lookup: an id inside the table yields a pointer to the stored text
 * itself, and an id outside it yields empty text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/Pleatwise_Strings.h"

namespace {

TEST(StringTable, EntriesByIdAndPosition) {
    EXPECT_STREQ(GetStringPtr(0), "");
    EXPECT_STREQ(GetStringPtr(1), "Pleatwise");
    EXPECT_STREQ(GetStringPtr(2), "Animated paper-fold compositor for text, alpha, and keyed media.");
    for (int i = 0; i < kStrCount; ++i) {
        EXPECT_EQ(g_strs[i].index, static_cast<A_u_long>(i));
        EXPECT_EQ(GetStringPtr(i), g_strs[i].str) << "direct indexing, not a copy";
        // A length below the array size proves that the terminator fits too.
        EXPECT_LT(std::strlen(g_strs[i].str), sizeof g_strs[i].str);
    }
}

TEST(StringTable, IdOutsideTableGivesEmptyText) {
    for (int id : {-1, 3, 1000, -2147483647 - 1}) {
        EXPECT_STREQ(GetStringPtr(id), "") << id;
    }
}

}  // namespace
