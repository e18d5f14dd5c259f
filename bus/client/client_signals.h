#pragma once

// The five signals that a client follows. Each handler takes the signal's parameters, which may have any
// shape, and tells the observer what they amount to.

#include <glib.h>

#include "bus/client/client_observer.h"

namespace orvik {

void HandlePlayerRestarted(GVariant* parameters, OVDBusClientObserver& observer);
void HandleHostnameChanged(GVariant* parameters, OVDBusClientObserver& observer);
void HandleOutputCorrectionChanged(GVariant* parameters, OVDBusClientObserver& observer);
void HandleSpeakerConfigChanged(GVariant* parameters, OVDBusClientObserver& observer);
void HandleSettingChange(GVariant* parameters, OVDBusClientObserver& observer);

}  // namespace orvik
