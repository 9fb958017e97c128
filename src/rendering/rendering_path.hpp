#pragma once
// Which way the window and the web view draw. On a machine whose only OpenGL is a
// software rasteriser, GL compositing costs more than it saves: nine busy chats
// drew a few frames a second through GL and several times that through cairo with
// WebKit's accelerated compositing off. A real GPU keeps the accelerated path.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace panelora::rendering {

enum class Path { kHardware, kSoftware };

// The environment variable through which a user picks the path by hand.
inline constexpr std::string_view kOverrideVariable = "PANELORA_RENDERING";

// What probing the system's OpenGL found: the renderer's name, or why there is none.
struct GlProbe {
  std::optional<std::string> renderer;
  std::string problem;  // set when renderer is empty
};

// What the machine offers before any GL driver is loaded. Hardware OpenGL on Linux
// always goes through a DRM device (Mesa's drivers) or NVIDIA's own device nodes; a
// machine with neither can only rasterise in software, and loading that rasteriser
// just to ask it its name costs a large part of a second at start-up.
struct Devices {
  bool gpu = false;              // a DRM render node or an NVIDIA device exists
  bool forced_software = false;  // LIBGL_ALWAYS_SOFTWARE asks for the software rasteriser
};

struct Choice {
  Path path;
  std::string reason;  // for the log line: why this path
};

// True for renderers that draw on the CPU (Mesa's llvmpipe, softpipe and swrast,
// and the like), whatever GL driver reports them.
bool is_software_renderer(std::string_view renderer);

// "software" or "hardware" (any letter case, blanks around ignored); anything else
// is not a choice.
std::optional<Path> parse_override(std::string_view value);

// The override wins when it names a path. Otherwise a machine without a GPU device,
// or one told to rasterise in software, draws in software; only where a GPU device
// exists is the probe run, and its renderer decides. An override that names no path
// is reported through `warn` and ignored.
Choice choose(std::optional<std::string_view> override_value, const Devices& devices,
              const std::function<GlProbe()>& probe,
              const std::function<void(std::string_view)>& warn);

// Looks for GPU device nodes under `dev_root` (normally "/dev"): "dri/renderD*" or
// "nvidia[0-9]*".
bool has_gpu_device(const std::string& dev_root);

std::string_view name(Path path);

// The one start-up log line, e.g. "Rendering path: software (GL renderer llvmpipe ...)".
std::string log_line(const Choice& choice);

}  // namespace panelora::rendering
