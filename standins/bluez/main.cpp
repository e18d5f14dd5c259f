// bluez-standin: takes BlueZ's place on the bus of a board without a radio, with one scripted phone.

#include "standins/bluez/bluez_service.h"
#include "standins/serve_on_bus.h"

int main() { return orvik::standin::ServeOnBus<orvik::standin::BluezService>({"org.bluez"}); }
