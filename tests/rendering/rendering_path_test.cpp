#include "rendering/rendering_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace panelora::rendering {
namespace {

TEST(RenderingPath, TellsSoftwareRenderersFromGpus) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"zink (lavapipe)", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6700 XT (radeonsi, navi22, LLVM 15.0.6, DRM 3.49)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

TEST(RenderingPath, OverrideWinsThenDevicesThenTheProbe) {
  struct Case {
    std::optional<std::string> override_value;
    Devices devices;
    GlProbe found;
    Path path;
    bool probed;
    bool warned;
    std::string reason_part;
  };
  const Devices gpu_device{true, false};
  const Devices no_device{false, false};
  const Devices forced{true, true};
  const GlProbe gpu{"Mesa Intel(R) Xe Graphics", {}};
  const GlProbe cpu{"llvmpipe (LLVM 15.0.6, 256 bits)", {}};
  const GlProbe missing{std::nullopt, "EGL cannot be initialised"};
  const std::vector<Case> cases = {
      {std::nullopt, gpu_device, gpu, Path::kHardware, true, false, "Intel"},
      {std::nullopt, gpu_device, cpu, Path::kSoftware, true, false, "llvmpipe"},
      {std::nullopt, gpu_device, missing, Path::kSoftware, true, false, "no OpenGL: EGL cannot"},
      {std::nullopt, no_device, gpu, Path::kSoftware, false, false, "no GPU device"},
      {std::nullopt, forced, gpu, Path::kSoftware, false, false, "LIBGL_ALWAYS_SOFTWARE"},
      {"software", gpu_device, gpu, Path::kSoftware, false, false, "PANELORA_RENDERING=software"},
      {"HARDWARE", no_device, cpu, Path::kHardware, false, false, "PANELORA_RENDERING=hardware"},
      {" hardware\n", forced, missing, Path::kHardware, false, false,
       "PANELORA_RENDERING=hardware"},
      {"", gpu_device, cpu, Path::kSoftware, true, false, "llvmpipe"},
      {"gpu", gpu_device, gpu, Path::kHardware, true, true, "Intel"},
  };
  for (const auto& c : cases) {
    bool probed = false;
    bool warned = false;
    const auto choice = choose(
        c.override_value ? std::optional<std::string_view>(*c.override_value) : std::nullopt,
        c.devices,
        [&] {
          probed = true;
          return c.found;
        },
        [&](std::string_view) { warned = true; });
    const std::string label = c.override_value.value_or("(unset)") + " " + c.reason_part;
    EXPECT_EQ(choice.path, c.path) << label;
    EXPECT_EQ(probed, c.probed) << label;
    EXPECT_EQ(warned, c.warned) << label;
    EXPECT_NE(log_line(choice).find(c.reason_part), std::string::npos) << log_line(choice);
  }
}

TEST(RenderingPath, FindsGpuDeviceNodes) {
  namespace fs = std::filesystem;
  struct Case {
    std::vector<std::string> files;
    bool gpu;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"dri/card0"}, false},  // a display controller alone renders nothing
      {{"dri/card0", "dri/renderD128"}, true},
      {{"nvidia0", "nvidiactl"}, true},
      {{"nvidiactl", "nvidia-modeset"}, false},
      {{"null", "tty0"}, false},
  };
  for (const auto& c : cases) {
    const fs::path root =
        fs::temp_directory_path() / ("panelora-dev-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::string label;
    for (const auto& file : c.files) {
      fs::create_directories((root / file).parent_path());
      std::ofstream(root / file).put('\0');
      label += file + " ";
    }
    EXPECT_EQ(has_gpu_device(root.string()), c.gpu) << label;
    fs::remove_all(root);
  }
  EXPECT_FALSE(has_gpu_device("/nonexistent/dev"));
}

}  // namespace
}  // namespace panelora::rendering
