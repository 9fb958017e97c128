#include "platform/gtk/process_runner.hpp"

#include <gio/gio.h>

#include "platform/gtk/glib_ptr.hpp"

namespace panelora::platform {

Result<std::string> GlibProcessRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"no program given"};
  // Resolve the program once and run exactly that file, so "not found" is
  // reported in the same words on every platform and the search is not repeated.
  GCharPtr path(g_find_program_in_path(argv.front().c_str()));
  if (!path) return Error{"program not found"};

  std::vector<const gchar*> args;
  args.push_back(path.get());
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i].c_str());
  args.push_back(nullptr);

  // Standard input is /dev/null unless a flag asks otherwise; standard error is
  // read and dropped so that the tool's complaints do not land in our own.
  GError* raw_error = nullptr;
  GObjectPtr<GSubprocess> child(
      g_subprocess_newv(args.data(),
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                      G_SUBPROCESS_FLAGS_STDERR_PIPE),
                        &raw_error));
  if (!child) {
    GErrorPtr error(raw_error);
    if (g_error_matches(error.get(), G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT)) {
      return Error{"program not found"};
    }
    return Error{message_of(error.get())};
  }
  // Read as bytes with their length: the output may hold NUL bytes, and what
  // follows them is still output.
  GBytes* raw_out = nullptr;
  GBytes* raw_err = nullptr;
  const gboolean finished =
      g_subprocess_communicate(child.get(), nullptr, nullptr, &raw_out, &raw_err, &raw_error);
  const OwnedPtr<GBytes, g_bytes_unref> out(raw_out);
  const OwnedPtr<GBytes, g_bytes_unref> err(raw_err);
  GErrorPtr error(raw_error);
  if (!finished) return Error{message_of(error.get())};
  // The exit status is not looked at: what the tool printed is the answer.
  if (!out) return std::string();
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(out.get(), &size));
  return std::string(data ? data : "", data ? size : 0);
}

bool GlibProcessRunner::on_search_path(const std::string& program) {
  return GCharPtr(g_find_program_in_path(program.c_str())) != nullptr;
}

}  // namespace panelora::platform
