// The core process helper lives in the test-support library; this name stays
// for the fixtures that still list it here.
#include "../support/coreprocess.h"
