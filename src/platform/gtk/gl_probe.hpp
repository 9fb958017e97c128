#pragma once
// Asks the system's OpenGL, through EGL on the display GTK is going to use, which
// renderer it would draw with. Runs before GTK initialises, so that the choice of
// GTK's renderer can still be made through its environment.
#include "rendering/rendering_path.hpp"

namespace panelora::platform {

rendering::GlProbe probe_gl();

}  // namespace panelora::platform
