#pragma once

#include <string>

namespace vorn::test
{
/** Names each case of a parameterised test after the `name` member of its parameter. */
inline constexpr auto caseName = [] (const auto& param)
{ return std::string (param.param.name); };
} // namespace vorn::test
