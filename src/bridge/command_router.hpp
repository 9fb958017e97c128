#pragma once
// Routes the page's command calls to the native commands and builds the replies.
//
// Message shape, both ways JSON text: the page sends {id, command, args[, options]};
// the reply is {id, ok: true, value} or {id, ok: false, error: "text"}.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/launch_queue.hpp"
#include "bridge/notifier.hpp"
#include "bridge/token_store.hpp"
#include "bridge/url_opener.hpp"
#include "config/client_id.hpp"
#include "server/player_host_tickets.hpp"
#include "store/wall_store.hpp"
#include "traffic/kernel_sampler.hpp"
#include "traffic/nettop.hpp"
#include "util/result.hpp"

namespace panelora::bridge {

using Json = nlohmann::json;

struct InvokeRequest {
  Json id;
  std::string command;
  Json args = Json::object();
};

struct Reply {
  bool ok = true;
  Json value;
  std::string error;

  static Reply success(Json value) { return {true, std::move(value), {}}; }
  static Reply failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

using Respond = std::function<void(Reply)>;

// The page's largest message is a saved wall (at most store::kMaxWallBytes), and
// none nests more than a handful of levels. Anything beyond either limit is
// refused before the shell spends more than a length check on it.
inline constexpr std::size_t kMaxInvokeBytes = 2 * store::kMaxWallBytes;
inline constexpr int kMaxInvokeDepth = 32;

// Parses an invoke message. Fails with "Malformed command call: <why>" when it is
// too large or too deep, not JSON, or has no numeric id, no command name or
// arguments that are not an object; there is then no id to answer, so the error
// goes back in place of a reply.
Result<InvokeRequest> parse_invoke(std::string_view text);
std::string reply_text(const Json& id, const Reply& reply);

struct Services {
  traffic::ProcessRunner& processes;
  UrlOpener& opener;
  TokenStore& tokens;
  long pid;
  // Answers the client-ID commands; without it they are refused like any other
  // unknown plugin command.
  config::ClientIdSettings* client_id = nullptr;
  // Answers the traffic commands off the UI thread (`nettop`, or the kernel's
  // counters where it is not on the search path); without it `nettop` runs inline.
  traffic::TrafficCounters* counters = nullptr;
  // The saved walls; without one the wall commands answer "Wall store unavailable".
  store::WallStore* walls = nullptr;
  // Channels handed over from outside, for the page to take; without it
  // `plugin:launch|take` is refused like any other unknown plugin command.
  LaunchQueue* launch = nullptr;
  // Shows desktop notifications; without it `plugin:notify|go_live` is refused.
  Notifier* notifier = nullptr;
  // "software" or "hardware": how the window draws, so that the page can leave out
  // what is expensive only without a GPU (animated emotes). Empty: no such command.
  std::string_view rendering_path;
  // Issues the player host's tickets (`plugin:player-host|ticket`); without it the
  // command is refused like any other unknown plugin command.
  server::PlayerHostTickets* player_host = nullptr;
};

class CommandRouter {
 public:
  explicit CommandRouter(Services services) : services_(services) {}

  // Answers every call exactly once through `respond`, at once or later.
  void dispatch(const InvokeRequest& request, Respond respond);

 private:
  void traffic_command(bool all_processes, const Respond& respond);
  void open_url(const Json& args, Respond& respond);
  void token_command(std::string_view name, const Json& args, const Respond& respond);
  void client_id_command(std::string_view name, const Json& args, Respond& respond);
  void wall_command(std::string_view name, const Json& args, Respond& respond);
  void notify_go_live(const Json& args, const Respond& respond);

  Services services_;
};

}  // namespace panelora::bridge
