// How many processors the engine's threads may run on.
//
// A statement's second thread helps only where it runs beside the first;
// a thread that spins while waiting for the other (jet/sql/worker.h) must
// know whether that other can run meanwhile.  What counts is what this
// process is allowed to use (its processor affinity, which a container's
// processor set or `taskset` narrows), not what the machine has.
//
// Like file.h, this is one of the engine's doors to the operating system.
#pragma once

namespace jet {

// At least 1.
unsigned UsableProcessors();

}  // namespace jet
