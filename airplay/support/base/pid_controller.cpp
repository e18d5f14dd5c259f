#include "airplay/support/base/pid_controller.h"

#include <algorithm>

namespace airplay {

void PIDInit(PIDContext& pid, double pGain, double iGain, double dGain, double dPole, double iMin,
             double iMax) {
  pid = {.pGain = pGain,
         .iMin = iMin,
         .iMax = iMax,
         .iGain = iGain,
         .dpGain = 1 - dPole,
         .dGain = (1 - dPole) * dGain};
}

double PIDUpdate(PIDContext& pid, double error) {
  pid.iState += error * pid.iGain;
  const double proportional = error * pid.pGain;
  double output = proportional + pid.iState;
  if (output > pid.iMax || output < pid.iMin) {
    output = output > pid.iMax ? pid.iMax : pid.iMin;
    pid.iState = output - proportional;
  }
  const double change = error - pid.dState;
  pid.dState += change * pid.dpGain;
  return output + change * pid.dGain;
}

}  // namespace airplay
