#include "rendering/rendering_path.hpp"

#include <gtest/gtest.h>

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

TEST(RenderingPath, OverrideWinsWithoutProbingAndOtherwiseTheProbeDecides) {
  struct Case {
    std::optional<std::string> override_value;
    GlProbe found;
    Path path;
    bool probed;
    bool warned;
    std::string reason_part;
  };
  const GlProbe gpu{"Mesa Intel(R) Xe Graphics", {}};
  const GlProbe cpu{"llvmpipe (LLVM 15.0.6, 256 bits)", {}};
  const GlProbe missing{std::nullopt, "EGL cannot be initialised"};
  const std::vector<Case> cases = {
      {std::nullopt, gpu, Path::kHardware, true, false, "Intel"},
      {std::nullopt, cpu, Path::kSoftware, true, false, "llvmpipe"},
      {std::nullopt, missing, Path::kSoftware, true, false, "no OpenGL: EGL cannot be initialised"},
      {"software", gpu, Path::kSoftware, false, false, "PANELORA_RENDERING=software"},
      {"HARDWARE", cpu, Path::kHardware, false, false, "PANELORA_RENDERING=hardware"},
      {" hardware\n", missing, Path::kHardware, false, false, "PANELORA_RENDERING=hardware"},
      {"", cpu, Path::kSoftware, true, false, "llvmpipe"},
      {"gpu", gpu, Path::kHardware, true, true, "Intel"},
  };
  for (const auto& c : cases) {
    bool probed = false;
    bool warned = false;
    const auto choice = choose(
        c.override_value ? std::optional<std::string_view>(*c.override_value) : std::nullopt,
        [&] {
          probed = true;
          return c.found;
        },
        [&](std::string_view) { warned = true; });
    const std::string label = c.override_value.value_or("(unset)");
    EXPECT_EQ(choice.path, c.path) << label;
    EXPECT_EQ(probed, c.probed) << label;
    EXPECT_EQ(warned, c.warned) << label;
    EXPECT_NE(log_line(choice).find(c.reason_part), std::string::npos) << log_line(choice);
  }
}

}  // namespace
}  // namespace panelora::rendering
