#pragma once

namespace airplay {

// A PID controller with a clamped integrator and a low-pass filter on the derivative.
struct PIDContext {
  double pGain = 0;
  double iState = 0;
  double iMin = 0;
  double iMax = 0;
  double iGain = 0;
  double dState = 0;
  double dpGain = 0;
  double dGain = 0;
};

void PIDInit(PIDContext& pid, double pGain, double iGain, double dGain, double dPole, double iMin,
             double iMax);

// One step. The derivative part is added after clamping, so the result may lie outside [iMin, iMax].
double PIDUpdate(PIDContext& pid, double error);

}  // namespace airplay
