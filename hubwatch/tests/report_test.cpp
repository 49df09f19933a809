#include <gtest/gtest.h>
#include "fixture.h"
