// The readers of a CSI sequence's parameter text: every form a device may send, numbers
// past the int range among them.
#include "vt/csiparams.h"

#include <gtest/gtest.h>

TEST(CsiParams, ReadersAgreeOnEveryForm)
{
    const struct {
        const char* text;
        int count;
        int first, second;  // nthParam 1 and 2
        bool single;        // singleParam succeeds
        int singleValue;
    } cases[] = {
        {"", 0, 0, 0, true, 0},
        {"5", 1, 5, 0, true, 5},
        {"0005", 1, 5, 0, true, 5},
        {"5;10", 2, 5, 10, false, 0},
        {";7", 2, 0, 7, false, 0},
        {"1;", 2, 1, 0, false, 0},
        {"?25", -1, 0, 0, false, 0},
        {"2147483647", 1, 2147483647, 0, true, 2147483647},
        {"2147483648", 1, 0, 0, false, 0},
        {"99999999999999999999999999;3", 2, 0, 3, false, 0},
        {"000000000000000000000000012", 1, 12, 0, true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(paramCount(c.text), c.count);
        EXPECT_EQ(nthParam(c.text, 1), c.first);
        EXPECT_EQ(nthParam(c.text, 2), c.second);
        EXPECT_EQ(nthParam(c.text, 3), 0);
        int v = -1;
        EXPECT_EQ(singleParam(c.text, v), c.single);
        if (c.single) {
            EXPECT_EQ(v, c.singleValue);
        }
    }
}
