#include "test_doc.hpp"
#include <gtest/gtest.h>
