#pragma once
#include <string_view>

// Parameter text of a CSI sequence ("12;4"): the number of parameters (-1 when it holds
// anything but digits and semicolons), the nth of them (0 when missing or too large), or
// the single parameter of a count (empty is 0; false when it is not one whole number).
int paramCount(std::string_view params);
int nthParam(std::string_view params, int n);
bool singleParam(std::string_view params, int& value);
