#include "platform/gtk/gl_probe.hpp"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace panelora::platform {
namespace {

using rendering::GlProbe;

GlProbe none(std::string problem) { return {std::nullopt, std::move(problem)}; }

// EGL's own error code, so that a failure in the field can be looked up.
GlProbe egl_failure(const std::string& what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return none(what + " (EGL error " + code + ")");
}

bool env_has(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The windowing system GDK will pick: GDK_BACKEND's first usable entry, else
// Wayland when a compositor is announced, else X11.
EGLenum windowing_platform() {
  if (const char* backend = std::getenv("GDK_BACKEND"); backend != nullptr) {
    const std::string_view list(backend);
    const auto x11 = list.find("x11");
    const auto wayland = list.find("wayland");
    if (x11 != std::string_view::npos && (wayland == std::string_view::npos || x11 < wayland)) {
      return EGL_PLATFORM_X11_KHR;
    }
    if (wayland != std::string_view::npos) return EGL_PLATFORM_WAYLAND_KHR;
  }
  if (env_has("WAYLAND_DISPLAY")) return EGL_PLATFORM_WAYLAND_KHR;
  if (env_has("DISPLAY")) return EGL_PLATFORM_X11_KHR;
  return EGL_NONE;
}

// Everything made while probing, released in reverse order whatever happens.
struct Probe {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  bool initialised = false;

  ~Probe() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (initialised) eglTerminate(display);
    eglReleaseThread();
  }
};

}  // namespace

GlProbe probe_gl() {
  // libepoxy ends the process when it cannot load EGL; ask the loader first.
  if (void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL); egl == nullptr) {
    return none("libEGL.so.1 cannot be loaded");
  } else {
    dlclose(egl);
  }
  const EGLenum platform = windowing_platform();
  if (platform == EGL_NONE) return none("no display to draw on");
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, platform == EGL_PLATFORM_X11_KHR
                                                   ? "EGL_KHR_platform_x11"
                                                   : "EGL_KHR_platform_wayland") &&
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, platform == EGL_PLATFORM_X11_KHR
                                                   ? "EGL_EXT_platform_x11"
                                                   : "EGL_EXT_platform_wayland")) {
    return none("EGL cannot reach this display");
  }

  Probe probe;
  // The default native display makes EGL open (and on terminate close) its own
  // connection, so GTK's own connection is not touched.
  probe.display = eglGetPlatformDisplayEXT(platform, EGL_DEFAULT_DISPLAY, nullptr);
  if (probe.display == EGL_NO_DISPLAY) return egl_failure("no EGL display");
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(probe.display, &major, &minor) != EGL_TRUE) {
    return egl_failure("EGL cannot be initialised");
  }
  probe.initialised = true;

  // GTK draws with desktop OpenGL where it can, else OpenGL ES; the renderer is the
  // same either way.
  EGLint renderable = EGL_OPENGL_BIT;
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return none("neither OpenGL nor OpenGL ES");
    renderable = EGL_OPENGL_ES2_BIT;
  }
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                      renderable, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (eglChooseConfig(probe.display, config_attributes, &config, 1, &configs) != EGL_TRUE ||
      configs < 1) {
    return egl_failure("no EGL configuration to draw with");
  }
  const EGLint context_attributes[] = {EGL_NONE};
  probe.context = eglCreateContext(probe.display, config, EGL_NO_CONTEXT, context_attributes);
  if (probe.context == EGL_NO_CONTEXT) return egl_failure("no OpenGL context");
  const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  probe.surface = eglCreatePbufferSurface(probe.display, config, surface_attributes);
  if (probe.surface == EGL_NO_SURFACE) return egl_failure("no OpenGL surface");
  if (eglMakeCurrent(probe.display, probe.surface, probe.surface, probe.context) != EGL_TRUE) {
    return egl_failure("the OpenGL context cannot be made current");
  }
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr || *renderer == '\0') return none("the OpenGL renderer has no name");
  return {std::string(renderer), {}};
}

}  // namespace panelora::platform
