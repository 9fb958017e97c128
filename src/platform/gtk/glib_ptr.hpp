#pragma once
// Owning handles for GLib/GObject values, so every reference taken is dropped on
// exactly one path.
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace panelora::platform {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object that someone else owns.
template <class T>
GObjectPtr<T> retain(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Any other reference-counted or boxed C value with its own release function
// (GKeyFile, WebKitUserScript, ...).
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* value) const {
    if (value) Release(value);
  }
};
template <class T, auto Release>
using OwnedPtr = std::unique_ptr<T, ReleaseWith<Release>>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

inline std::string message_of(const GError* error) {
  return error && error->message ? error->message : "unknown error";
}

// A GSource id that is removed when its owner goes away.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      clear();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SourceId() { clear(); }
  void clear() { g_clear_handle_id(&id_, g_source_remove); }
  // For sources that remove themselves (callback returned G_SOURCE_REMOVE).
  void forget() { id_ = 0; }

 private:
  guint id_ = 0;
};

}  // namespace panelora::platform
