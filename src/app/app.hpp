#pragma once

namespace panelora::app {

// Starts Panelora and runs it until its window is closed; answers the exit status.
int run(int argc, char** argv);

}  // namespace panelora::app
