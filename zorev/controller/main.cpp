// zorev-bridged: joins zorev-connectd's speaker-controller socket to the component bus. It takes no options.

#include <csignal>

#include "utility/main_loop.h"
#include "zorev/controller/orvik_controller_interface.h"

int main() {
  orvik::MainLoop main_loop;
  main_loop.QuitOnSignals({SIGINT, SIGTERM});
  orvik::OrvikControllerInterface bridge;
  bridge.run(main_loop);
  return 0;
}
