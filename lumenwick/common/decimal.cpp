/*
 * Gathers the digits in 64 bits and stores the result only on success, so a failed parse leaves
 * value untouched.
 */
#include "common/decimal.h"

#include <climits>

bool parseDecimalInt32(std::string_view text, int32_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // 2147483648 passes here because -2147483648 needs it; without a minus the later check
        // refuses it.
        if (v > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return false;
    value = int32_t(v);
    return true;
}
