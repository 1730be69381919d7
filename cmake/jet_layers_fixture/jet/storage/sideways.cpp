// The storage layer reaching sideways past format into sql.
#include "jet/sql/engine.h"
