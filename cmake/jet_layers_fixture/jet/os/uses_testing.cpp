// A file that is not a test using the test helpers.
#include "jet/testing/test_support.h"
