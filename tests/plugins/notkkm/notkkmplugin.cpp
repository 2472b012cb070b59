#include "notkkmplugin.h"
