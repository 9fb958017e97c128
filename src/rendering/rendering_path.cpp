/*
 * Decides whether to draw with the GPU or on the CPU, and keeps the reason for the log. choose
 * takes the first answer it gets from the user's override, the device facts handed to it and an
 * OpenGL probe, in that order; log_line then words the result. The probe and the warning are
 * passed in as functions, so the decision itself touches no hardware.
 */
#include "rendering/rendering_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace panelora::rendering {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, so the characters pass through unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The result is a view into `text` and lives no longer than it.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  // Names as the drivers report them: Mesa's "llvmpipe (LLVM 15.0.6, 256 bits)",
  // "softpipe", "Software Rasterizer" (swrast), the DRI "swrast" and "kms_swrast"
  // names, lavapipe's Vulkan-backed GL through zink, and Google's SwiftShader.
  static constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "swiftshader"};
  const std::string name = lower(renderer);
  // The markers are all in lower case, which is why the name is lowered first; a match anywhere
  // counts, so "Google SwiftShader" is found.
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view marker) {
    return name.find(marker) != std::string::npos;
  });
}

std::optional<Path> parse_override(std::string_view value) {
  const std::string word = lower(trim(value));
  if (word == "software") return Path::kSoftware;
  if (word == "hardware") return Path::kHardware;
  return std::nullopt;
}

Choice choose(std::optional<std::string_view> override_value, const Devices& devices,
              const std::function<GlProbe()>& probe,
              const std::function<void(std::string_view)>& warn) {
  const std::string variable(kOverrideVariable);
  // An empty variable is as good as none.
  if (override_value && !trim(*override_value).empty()) {
    // " Software " is accepted as software, since case and outer blanks are ignored. Any other
    // word brings a warning and falls through to the checks below.
    if (auto path = parse_override(*override_value)) {
      return {*path, variable + "=" + std::string(name(*path))};
    }
    warn(variable + " is neither \"software\" nor \"hardware\"; choosing by the machine");
  }
  if (devices.forced_software) return {Path::kSoftware, "LIBGL_ALWAYS_SOFTWARE is set"};
  if (!devices.gpu) return {Path::kSoftware, "no GPU device: no DRM render node, no NVIDIA device"};
  // Reached only with no valid override, no forced software and a GPU present, so `probe` is not
  // run on machines already decided.
  const GlProbe found = probe();
  if (!found.renderer) return {Path::kSoftware, "no OpenGL: " + found.problem};
  if (is_software_renderer(*found.renderer)) {
    return {Path::kSoftware, "OpenGL renderer " + *found.renderer + " draws on the CPU"};
  }
  return {Path::kHardware, "OpenGL renderer " + *found.renderer};
}

bool has_gpu_device(const std::string& dev_root) {
  namespace fs = std::filesystem;
  // With an error code, opening a folder that does not exist gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(dev_root) / "dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  for (const auto& entry : fs::directory_iterator(fs::path(dev_root), error)) {
    const std::string file = entry.path().filename().string();
    // A digit must follow "nvidia": "nvidia0" is a GPU, while "nvidiactl" is not counted. The size
    // check keeps file[6] within the name.
    if (file.size() > 6 && file.starts_with("nvidia") &&
        std::isdigit(static_cast<unsigned char>(file[6]))) {
      return true;
    }
  }
  return false;
}

std::string_view name(Path path) { return path == Path::kSoftware ? "software" : "hardware"; }

std::string log_line(const Choice& choice) {
  return "Rendering path: " + std::string(name(choice.path)) + " (" + choice.reason + ")";
}

}  // namespace panelora::rendering
