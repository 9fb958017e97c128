#include "platform/glib/process_runner.hpp"

#include <glib.h>

#include "platform/glib/glib_ptr.hpp"

namespace panelora::platform {

Result<std::string> GlibProcessRunner::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"no program given"};
  // Resolve the program once and run exactly that file, so "not found" is
  // reported in the same words on every platform and the search is not repeated.
  GCharPtr path(g_find_program_in_path(argv.front().c_str()));
  if (!path) return Error{"program not found"};

  std::vector<gchar*> args;
  args.push_back(path.get());
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<gchar*>(argv[i].c_str()));
  args.push_back(nullptr);

  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* raw_error = nullptr;
  // Without G_SPAWN_CHILD_INHERITS_STDIN the child reads from /dev/null.
  const gboolean started =
      g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                   &status, &raw_error);
  GCharPtr out_owner(out);
  GCharPtr err_owner(err);
  GErrorPtr error(raw_error);
  if (!started) {
    if (error && error->domain == G_SPAWN_ERROR && error->code == G_SPAWN_ERROR_NOENT) {
      return Error{"program not found"};
    }
    return Error{message_of(error.get())};
  }
  // The exit status is not looked at: what the tool printed is the answer.
  return std::string(out ? out : "");
}

bool GlibProcessRunner::on_search_path(const std::string& program) {
  return GCharPtr(g_find_program_in_path(program.c_str())) != nullptr;
}

}  // namespace panelora::platform
