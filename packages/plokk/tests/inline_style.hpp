// Reads the restricted inline-style subset the fixtures use into a LayoutStyle.
#pragma once

#include <string>

#include "test_tree.hpp"

namespace plokk_test {

/// Parses "prop: value; ..." starting from CSS initial values for a div (display block,
/// content-box sizing). calc(P% +/- Lpx) values are registered with the tree.
/// Throws std::runtime_error on a property or value outside the subset.
LayoutStyle parse_inline_style(const std::string& css, TestTree& tree);

}  // namespace plokk_test
