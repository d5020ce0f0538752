#include "memo/text_units.h"

#include <gtest/gtest.h>
