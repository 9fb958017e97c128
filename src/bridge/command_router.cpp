#include "bridge/command_router.hpp"

#include <tuple>

#include "bridge/opener_scope.hpp"
#include "cli/channel_args.hpp"
#include "util/bounded_json.hpp"
#include "util/utf8.hpp"

namespace panelora::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
constexpr std::string_view kTokenLoad = "plugin:token-store|load";
constexpr std::string_view kTokenSet = "plugin:token-store|set";
constexpr std::string_view kTokenRemove = "plugin:token-store|remove";
constexpr std::string_view kClientIdGet = "plugin:client-id|get";
constexpr std::string_view kClientIdSet = "plugin:client-id|set";
constexpr std::string_view kWallLoad = "plugin:wall-store|load";
constexpr std::string_view kWallSave = "plugin:wall-store|save";
constexpr std::string_view kWallSetAside = "plugin:wall-store|set_aside";
constexpr std::string_view kRenderingGet = "plugin:rendering|get";
constexpr std::string_view kLaunchTake = "plugin:launch|take";
constexpr std::string_view kNotifyGoLive = "plugin:notify|go_live";
constexpr std::string_view kPlayerHostTicket = "plugin:player-host|ticket";
// A channel's name and a stream's title and game are short on Twitch (25, 140 and
// a few dozen characters); a notification shows less still.
constexpr std::size_t kMaxNameBytes = 100;
constexpr std::size_t kMaxTitleBytes = 300;

Reply from_result(Result<Json> result) {
  if (!result) return Reply::failure(result.error());
  return Reply::success(std::move(result).value());
}

const std::string* string_arg(const Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::string invalid_argument(std::string_view command, std::string_view name) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: expected a string";
}

}  // namespace

Result<InvokeRequest> parse_invoke(std::string_view text) {
  constexpr std::string_view kMalformed = "Malformed command call";
  auto parsed = parse_bounded_json(text, {kMaxInvokeBytes, kMaxInvokeDepth});
  if (!parsed) return parsed.error_value().prefixed(kMalformed);
  Json& message = parsed.value();
  if (!message.is_object()) return Error{std::string(kMalformed) + ": not an object"};
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number()) {
    return Error{std::string(kMalformed) + ": no numeric id"};
  }
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    return Error{std::string(kMalformed) + ": no command name"};
  }
  InvokeRequest request{*id, command->get<std::string>(), Json::object()};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return Error{std::string(kMalformed) + ": args is not an object"};
    request.args = std::move(*args);
  }
  return request;
}

std::string reply_text(const Json& id, const Reply& reply) {
  Json out = {{"id", id}, {"ok", reply.ok}};
  if (reply.ok) {
    out["value"] = reply.value;
  } else {
    out["error"] = reply.error;
  }
  // Invalid UTF-8 from outside (a tool's output) is replaced rather than thrown on.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void CommandRouter::dispatch(const InvokeRequest& request, Respond respond) {
  const std::string& name = request.command;
  if (name == "get_all_network_stats" || name == "get_network_stats") {
    traffic_command(name == "get_all_network_stats", respond);
  } else if (name == kOpenUrl) {
    open_url(request.args, respond);
  } else if (name == kTokenLoad || name == kTokenSet || name == kTokenRemove) {
    token_command(name, request.args, respond);
  } else if ((name == kClientIdGet || name == kClientIdSet) && services_.client_id) {
    client_id_command(name, request.args, respond);
  } else if (name == kWallLoad || name == kWallSave || name == kWallSetAside) {
    wall_command(name, request.args, respond);
  } else if (name == kRenderingGet && !services_.rendering_path.empty()) {
    respond(Reply::success(Json{{"path", std::string(services_.rendering_path)}}));
  } else if (name == kLaunchTake && services_.launch) {
    respond(Reply::success(Json{{"channels", services_.launch->take()}}));
  } else if (name == kNotifyGoLive && services_.notifier) {
    notify_go_live(request.args, respond);
  } else if (name == kPlayerHostTicket && services_.player_host) {
    auto ticket = services_.player_host->issue();
    if (ticket) {
      respond(
          Reply::success(Json{{"nonce", ticket.value().nonce}, {"proof", ticket.value().proof}}));
    } else {
      respond(Reply::failure(ticket.error()));
    }
  } else if (name.starts_with(kPluginPrefix)) {
    respond(Reply::failure("Command " + name + " not allowed by ACL"));
  } else {
    respond(Reply::failure("Command " + name + " not found"));
  }
}

void CommandRouter::notify_go_live(const Json& args, const Respond& respond) {
  const std::string* login = string_arg(args, "login");
  const auto channel = login ? cli::channel_login(*login) : std::nullopt;
  if (!channel || *channel != *login) return respond(Reply::failure("Invalid channel login"));
  GoLiveNotice notice{.login = *channel, .display_name = {}, .title = {}, .game = {}};
  for (const auto& [field, target, limit] :
       {std::tuple{"display_name", &notice.display_name, kMaxNameBytes},
        std::tuple{"title", &notice.title, kMaxTitleBytes},
        std::tuple{"game", &notice.game, kMaxNameBytes}}) {
    const std::string* value = string_arg(args, field);
    if (!value) return respond(Reply::failure(invalid_argument("go_live", field)));
    *target = notification_text(*value, limit);
  }
  if (notice.display_name.empty()) notice.display_name = notice.login;
  services_.notifier->go_live(notice);
  respond(Reply::success(nullptr));
}

std::string notification_text(std::string_view text, std::size_t max_bytes) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  for (const char c : valid) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '<' || c == '>' || byte == 0x7f || (byte < 0x20 && c != '\n')) continue;
    out += c;
  }
  if (out.size() <= max_bytes) return out;
  std::size_t cut = max_bytes;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  return out.substr(0, cut);
}

void CommandRouter::traffic_command(bool all_processes, const Respond& respond) {
  const auto query =
      all_processes ? traffic::TrafficQuery::kAllProcesses : traffic::TrafficQuery::kOwnProcess;
  // Without a worker (tests, platforms without one) `nettop` runs here, to completion.
  if (!services_.counters) {
    return respond(from_result(
        traffic::answer_traffic_query(query, services_.processes, services_.pid, nullptr)));
  }
  services_.counters->answer(
      query, [respond](Result<Json> answer) { respond(from_result(std::move(answer))); });
}

void CommandRouter::open_url(const Json& args, Respond& respond) {
  const std::string* url = string_arg(args, "url");
  if (!url) return respond(Reply::failure(invalid_argument("open_url", "url")));
  // The page never names a program to open with; a call that does is not the page's.
  if (args.contains("with") && !args["with"].is_null()) {
    return respond(Reply::failure("Opening a url with a chosen program is not allowed"));
  }
  const auto allowed = opener_url(*url, OpenerSource::kAppPage);
  if (!allowed) return respond(Reply::failure("Not allowed to open url " + *url));
  auto opened = services_.opener.open(*allowed);
  if (!opened) return respond(Reply::failure(opened.error()));
  respond(Reply::success(nullptr));
}

void CommandRouter::token_command(std::string_view name, const Json& args, const Respond& respond) {
  const auto done = [respond](const Result<void>& result) {
    respond(result ? Reply::success(nullptr) : Reply::failure(result.error()));
  };
  if (name == kTokenLoad) {
    services_.tokens.load([respond](Result<TokenMap> result) {
      if (!result) return respond(Reply::failure(result.error()));
      Json object = Json::object();
      for (const auto& [key, value] : result.value()) object[key] = value;
      respond(Reply::success(std::move(object)));
    });
    return;
  }
  const std::string command(name.substr(name.find('|') + 1));
  const std::string* key = string_arg(args, "key");
  if (!key) return respond(Reply::failure(invalid_argument(command, "key")));
  // The key is not echoed: a caller that mixed up key and value would see a token.
  if (!is_token_key(*key)) return respond(Reply::failure("Token key not allowed"));
  if (name == kTokenSet) {
    const std::string* value = string_arg(args, "value");
    if (!value) return respond(Reply::failure(invalid_argument(command, "value")));
    services_.tokens.set(*key, *value, done);
  } else {
    services_.tokens.remove(*key, done);
  }
}

// The page reads the client ID in effect and where it comes from, and may store
// the user's own; nothing else of the config file is reachable from here.
void CommandRouter::client_id_command(std::string_view name, const Json& args, Respond& respond) {
  const auto answer = [](const config::ClientIdChoice& choice) {
    return Json{{"client_id", choice.client_id},
                {"source", std::string(config::source_name(choice.source))}};
  };
  auto& settings = *services_.client_id;
  if (name == kClientIdGet) return respond(Reply::success(answer(settings.current())));
  const std::string* client_id = string_arg(args, "client_id");
  if (!client_id) return respond(Reply::failure(invalid_argument("set", "client_id")));
  auto changed = settings.change(*client_id);
  if (!changed) return respond(Reply::failure(changed.error()));
  respond(Reply::success(answer(changed.value())));
}

void CommandRouter::wall_command(std::string_view name, const Json& args, Respond& respond) {
  const std::string command(name.substr(name.find('|') + 1));
  if (!services_.walls) return respond(Reply::failure("Wall store unavailable"));
  const std::string* user_id = string_arg(args, "user_id");
  if (!user_id) return respond(Reply::failure(invalid_argument(command, "user_id")));
  store::WallStore& walls = *services_.walls;
  if (name == kWallLoad) {
    auto loaded = walls.load(*user_id);
    if (!loaded) return respond(Reply::failure(loaded.error()));
    const auto& text = loaded.value();
    return respond(Reply::success(text ? Json(*text) : Json(nullptr)));
  }
  if (name == kWallSave) {
    const auto wall = args.find("wall");
    if (wall == args.end() || !wall->is_object()) {
      return respond(Reply::failure("invalid args `wall` for command `save`: expected an object"));
    }
    auto saved = walls.save(*user_id, *wall);
    return respond(saved ? Reply::success(nullptr) : Reply::failure(saved.error()));
  }
  auto kept = walls.set_aside(*user_id);
  respond(kept ? Reply::success(kept.value()) : Reply::failure(kept.error()));
}

}  // namespace panelora::bridge
