#pragma once
#include "jet/base/status.h"
