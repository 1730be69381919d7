// A format header reaching up into the database layer.
#pragma once
#include "jet/base/status.h"
#include "jet/database.h"
