#pragma once

#include "bus/codegen/ovkdbus_codegen_playable.h"

namespace orvik {

// A generated skeleton that may be taken off the bus while a client's property write is waiting on the main
// loop. GDBus runs such a write through a table that it has freed by then, whereas it refuses a method call
// that comes too late. So this skeleton has its writes delivered as method calls.
OVKDBusPlayable* NewPlayableSkeleton();

}  // namespace orvik
