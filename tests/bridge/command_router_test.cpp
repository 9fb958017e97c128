#include "bridge/command_router.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/memory_token_store.hpp"
#include "bridge/scripts.hpp"

namespace panelora::bridge {
namespace {

class FakeRunner final : public traffic::ProcessRunner {
 public:
  Result<std::string> run(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    if (!available) return Error{"program not found"};
    return std::string("h\nt,panelora.7,,,5,6,\n");
  }
  bool on_search_path(const std::string& program) override {
    return available && program == "nettop";
  }
  bool available = true;
  std::vector<std::vector<std::string>> calls;
};

// Holds each call until the test answers it, as the worker thread does.
class FakeCounters final : public traffic::TrafficCounters {
 public:
  void answer(traffic::TrafficQuery query,
              std::function<void(Result<nlohmann::json>)> done) override {
    queries.push_back(query);
    pending.push_back(std::move(done));
  }
  std::vector<traffic::TrafficQuery> queries;
  std::vector<std::function<void(Result<nlohmann::json>)>> pending;
};

class FakeOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    if (fail) return Error{"Failed to open " + url + ": no handler"};
    return {};
  }
  bool fail = false;
  std::vector<std::string> opened;
};

class RouterTest : public ::testing::Test {
 protected:
  Reply call(const std::string& command, Json args = Json::object()) {
    std::optional<Reply> reply;
    int replies = 0;
    router_.dispatch({1, command, std::move(args)}, [&](Reply r) {
      reply = std::move(r);
      ++replies;
    });
    EXPECT_EQ(replies, 1) << command;
    return reply.value_or(Reply::failure("no reply"));
  }

  FakeRunner runner_;
  FakeOpener opener_;
  MemoryTokenStore tokens_;
  CommandRouter router_{Services{runner_, opener_, tokens_, 7}};
};

TEST_F(RouterTest, RoutesTheTrafficCommandsByExactName) {
  auto all = call("get_all_network_stats", {{"ignored", true}});
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.value.dump(), R"([{"bytes_in":5,"bytes_out":6,"process_name":"panelora.7"}])");
  auto own = call("get_network_stats");
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.value["process_name"], "panelora.7");
  EXPECT_EQ(runner_.calls.at(1).at(2), "7");  // the pid handed to the router

  runner_.available = false;
  auto failed = call("get_all_network_stats");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "Failed to run nettop: program not found");
}

TEST_F(RouterTest, WithAWorkerTheTrafficCommandsAnswerLater) {
  FakeCounters counters;
  CommandRouter router{Services{
      .processes = runner_, .opener = opener_, .tokens = tokens_, .pid = 7, .counters = &counters}};
  std::vector<Reply> replies;
  for (const char* command : {"get_all_network_stats", "get_network_stats"}) {
    router.dispatch({1, command, Json::object()},
                    [&](Reply r) { replies.push_back(std::move(r)); });
  }
  EXPECT_TRUE(replies.empty()) << "answered on the UI thread";
  EXPECT_TRUE(runner_.calls.empty()) << "nettop was run on the UI thread";
  ASSERT_EQ(counters.queries,
            (std::vector<traffic::TrafficQuery>{traffic::TrafficQuery::kAllProcesses,
                                                traffic::TrafficQuery::kOwnProcess}));
  counters.pending[0](Json::array());
  counters.pending[1](Error{"Failed to read traffic counters: socket diagnostics unavailable"});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].value, Json::array());
  EXPECT_FALSE(replies[1].ok);
  EXPECT_EQ(replies[1].error, "Failed to read traffic counters: socket diagnostics unavailable");
}

TEST(TrafficQueries, NettopWhereItIsOnThePathElseTheKernelCounters) {
  FakeRunner runner;
  int samples = 0;
  const std::function<Result<traffic::TrafficSample>()> sample =
      [&]() -> Result<traffic::TrafficSample> {
    ++samples;
    traffic::TrafficSample taken;
    taken.all = {{"panelora.7", 0, 0}, {"WebKitNetworkProcess.9", 5000, 300}};
    taken.own = {"panelora.7", 0, 0};
    return taken;
  };
  const auto answer = [&](traffic::TrafficQuery query, bool with_sampler) {
    auto result = traffic::answer_traffic_query(query, runner, 7, with_sampler ? &sample : nullptr);
    return result ? result.value().dump() : result.error();
  };
  using traffic::TrafficQuery;

  // nettop on the search path is the source, whether or not there are kernel counters.
  EXPECT_EQ(answer(TrafficQuery::kAllProcesses, true),
            R"([{"bytes_in":5,"bytes_out":6,"process_name":"panelora.7"}])");
  EXPECT_EQ(answer(TrafficQuery::kOwnProcess, false),
            R"({"bytes_in":5,"bytes_out":6,"process_name":"panelora.7"})");
  EXPECT_EQ(samples, 0);

  runner.available = false;
  runner.calls.clear();
  EXPECT_EQ(answer(TrafficQuery::kAllProcesses, true),
            R"([{"bytes_in":0,"bytes_out":0,"process_name":"panelora.7"},)"
            R"({"bytes_in":5000,"bytes_out":300,"process_name":"WebKitNetworkProcess.9"}])");
  EXPECT_EQ(answer(TrafficQuery::kOwnProcess, true),
            R"({"bytes_in":0,"bytes_out":0,"process_name":"panelora.7"})");
  EXPECT_TRUE(runner.calls.empty()) << "nettop was run although it is not on the search path";
  EXPECT_EQ(answer(TrafficQuery::kAllProcesses, false), "Failed to run nettop: program not found");
}

TEST_F(RouterTest, RejectsUnknownAndUnpermittedCommandsWithTheirTexts) {
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"Get_All_Network_Stats", "Command Get_All_Network_Stats not found"},
      {"get_all_network_stats ", "Command get_all_network_stats  not found"},
      {"get_network_statss", "Command get_network_statss not found"},
      {"", "Command  not found"},
      {"plugin:opener|reveal_item_in_dir",
       "Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
      {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:token-store|dump", "Command plugin:token-store|dump not allowed by ACL"},
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto reply = call(c.command);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
  EXPECT_TRUE(runner_.calls.empty());
}

TEST_F(RouterTest, OpensUrlsInsideTheScopeOnly) {
  auto ok = call("plugin:opener|open_url", {{"url", "https://www.twitch.tv/activate"}});
  EXPECT_TRUE(ok.ok);
  EXPECT_TRUE(ok.value.is_null());
  // A null `with` is as good as none; the page's wrapper may send one.
  EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "tel:+441234"}, {"with", nullptr}}).ok);

  // The page never names a program; a caller that does is refused, whatever the URL.
  auto with = call("plugin:opener|open_url", {{"url", "mailto:a@b.c"}, {"with", "thunderbird"}});
  EXPECT_FALSE(with.ok);
  EXPECT_EQ(with.error, "Opening a url with a chosen program is not allowed");

  // The app page's mailto: goes out with its harmless fields only.
  EXPECT_TRUE(call("plugin:opener|open_url",
                   {{"url", "mailto:x@y.z?subject=Hi&attach=~/.ssh/id_rsa&body=Text"}})
                  .ok);

  auto file = call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.error, "Not allowed to open url file:///etc/passwd");

  auto missing = call("plugin:opener|open_url");
  EXPECT_FALSE(missing.ok);
  auto wrong_type = call("plugin:opener|open_url", {{"url", 42}});
  EXPECT_FALSE(wrong_type.ok);

  EXPECT_EQ(opener_.opened,
            (std::vector<std::string>{"https://www.twitch.tv/activate", "tel:+441234",
                                      "mailto:x@y.z?subject=Hi&body=Text"}));

  opener_.fail = true;
  auto failed = call("plugin:opener|open_url", {{"url", "https://example.com"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "Failed to open https://example.com: no handler");
}

TEST_F(RouterTest, TokenStoreAcceptsOnlyTheTwoKeys) {
  EXPECT_EQ(call("plugin:token-store|load").value, Json::object());
  EXPECT_TRUE(call("plugin:token-store|set", {{"key", "twitch_access_token"}, {"value", "a1"}}).ok);
  EXPECT_TRUE(
      call("plugin:token-store|set", {{"key", "twitch_refresh_token"}, {"value", "r1"}}).ok);
  EXPECT_EQ(call("plugin:token-store|load").value,
            (Json{{"twitch_access_token", "a1"}, {"twitch_refresh_token", "r1"}}));
  EXPECT_TRUE(call("plugin:token-store|remove", {{"key", "twitch_access_token"}}).ok);
  EXPECT_EQ(call("plugin:token-store|load").value, (Json{{"twitch_refresh_token", "r1"}}));

  auto other = call("plugin:token-store|set", {{"key", "secret-sauce"}, {"value", "x"}});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.error, "Token key not allowed");
  EXPECT_FALSE(call("plugin:token-store|remove", {{"key", "TWITCH_ACCESS_TOKEN"}}).ok);
  EXPECT_FALSE(call("plugin:token-store|set", {{"key", "twitch_access_token"}}).ok);
  EXPECT_FALSE(call("plugin:token-store|set", {{"key", "twitch_access_token"}, {"value", 5}}).ok);
  EXPECT_EQ(call("plugin:token-store|load").value, (Json{{"twitch_refresh_token", "r1"}}));
}

TEST_F(RouterTest, RenderingCommandTellsThePathOnlyWhenTheShellKnowsIt) {
  EXPECT_EQ(call("plugin:rendering|get").error, "Command plugin:rendering|get not allowed by ACL");
  for (const std::string_view path : {"software", "hardware"}) {
    Services services{runner_, opener_, tokens_, 7};
    services.rendering_path = path;
    CommandRouter router(services);
    std::optional<Reply> reply;
    router.dispatch({1, "plugin:rendering|get", Json::object()},
                    [&](Reply r) { reply = std::move(r); });
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_EQ(reply->value, (Json{{"path", std::string(path)}}));
  }
}

TEST_F(RouterTest, PlayerHostTicketsOnlyWhileOurServerHoldsThePort) {
  EXPECT_EQ(call("plugin:player-host|ticket").error,
            "Command plugin:player-host|ticket not allowed by ACL");
  server::PlayerHostTickets tickets;
  tickets.set_unavailable_reason("The player host's server is not running: port taken");
  Services services{runner_, opener_, tokens_, 7};
  services.player_host = &tickets;
  CommandRouter router(services);
  const auto ticket = [&router] {
    std::optional<Reply> reply;
    router.dispatch({1, "plugin:player-host|ticket", Json::object()},
                    [&](Reply r) { reply = std::move(r); });
    return reply.value_or(Reply::failure("no reply"));
  };
  EXPECT_EQ(ticket().error, "The player host's server is not running: port taken");

  tickets.set_serving(true);
  const auto issued = ticket();
  ASSERT_TRUE(issued.ok) << issued.error;
  const auto nonce = issued.value.at("nonce").get<std::string>();
  EXPECT_EQ(tickets.redeem(nonce), issued.value.at("proof").get<std::string>());

  // Another program came to an address of the port that our server does not hold.
  tickets.set_guard([]() -> Result<void> { return Error{"another program holds [::1]:1421"}; });
  EXPECT_EQ(ticket().error,
            "The player host's server does not hold its port: another program holds [::1]:1421");
}

class MemoryClientIdStore final : public config::ClientIdStore {
 public:
  Result<std::optional<std::string>> load() override { return stored; }
  Result<void> save(const std::string& client_id) override {
    stored = client_id;
    return {};
  }
  std::optional<std::string> stored;
};

TEST_F(RouterTest, ClientIdCommandsReadAndStoreOnlyTheClientId) {
  // Without client-ID settings the commands do not exist.
  EXPECT_EQ(call("plugin:client-id|get").error, "Command plugin:client-id|get not allowed by ACL");

  MemoryClientIdStore stored;
  config::ClientIdSettings settings("pnlr0demo0client0id00000000000",
                                    "pnlr0demo0client0id00000000000", std::nullopt, stored);
  CommandRouter router(Services{runner_, opener_, tokens_, 7, &settings});
  const auto invoke = [&](const std::string& command, Json args = Json::object()) {
    std::optional<Reply> reply;
    router.dispatch({1, command, std::move(args)}, [&](Reply r) { reply = std::move(r); });
    return reply.value_or(Reply::failure("no reply"));
  };

  EXPECT_EQ(invoke("plugin:client-id|get").value,
            (Json{{"client_id", "pnlr0demo0client0id00000000000"}, {"source", "build"}}));
  auto set = invoke("plugin:client-id|set", {{"client_id", "usersown0client0id000000000000"}});
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_EQ(set.value,
            (Json{{"client_id", "usersown0client0id000000000000"}, {"source", "settings"}}));
  EXPECT_EQ(invoke("plugin:client-id|get").value["source"], "settings");

  auto bad = invoke("plugin:client-id|set", {{"client_id", "Not-A-Client-Id"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "A Twitch client ID is 30 lowercase letters and digits");
  auto missing = invoke("plugin:client-id|set", {{"id", "usersown0client0id000000000000"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "invalid args `client_id` for command `set`: expected a string");
  EXPECT_EQ(invoke("plugin:client-id|remove").error,
            "Command plugin:client-id|remove not allowed by ACL");
  EXPECT_EQ(stored.stored, std::optional<std::string>("usersown0client0id000000000000"));
}

TEST_F(RouterTest, WallStoreCommandsNeedAStoreAndAnAccountId) {
  EXPECT_EQ(call("plugin:wall-store|load", {{"user_id", "1"}}).error, "Wall store unavailable");

  char pattern[] = "/tmp/panelora-router-walls-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root(pattern);
  store::WallStore walls(root / "panelora");
  CommandRouter router{Services{
      .processes = runner_, .opener = opener_, .tokens = tokens_, .pid = 7, .walls = &walls}};
  const auto wall_call = [&router](const std::string& command, Json args) {
    Reply reply = Reply::failure("no reply");
    router.dispatch({1, command, std::move(args)}, [&](Reply r) { reply = std::move(r); });
    return reply;
  };

  EXPECT_TRUE(wall_call("plugin:wall-store|load", {{"user_id", "41"}}).value.is_null());
  const Json wall = {{"version", 1}, {"streams", Json::array()}};
  EXPECT_TRUE(wall_call("plugin:wall-store|save", {{"user_id", "41"}, {"wall", wall}}).ok);
  auto loaded = wall_call("plugin:wall-store|load", {{"user_id", "41"}});
  ASSERT_TRUE(loaded.ok && loaded.value.is_string());
  EXPECT_EQ(Json::parse(loaded.value.get<std::string>()), wall);
  auto kept = wall_call("plugin:wall-store|set_aside", {{"user_id", "41"}});
  ASSERT_TRUE(kept.ok);
  EXPECT_TRUE(std::filesystem::exists(kept.value.get<std::string>()));

  const struct {
    const char* command;
    Json args;
    const char* error;
  } refused[] = {
      {"plugin:wall-store|load", Json::object(),
       "invalid args `user_id` for command `load`: expected a string"},
      {"plugin:wall-store|load",
       {{"user_id", 41}},
       "invalid args `user_id` for command `load`: expected a string"},
      {"plugin:wall-store|load", {{"user_id", "../41"}}, "Invalid user id"},
      {"plugin:wall-store|save",
       {{"user_id", "41"}},
       "invalid args `wall` for command `save`: expected an object"},
      {"plugin:wall-store|save",
       {{"user_id", "41"}, {"wall", "{}"}},
       "invalid args `wall` for command `save`: expected an object"},
      {"plugin:wall-store|set_aside", {{"user_id", "x"}}, "Invalid user id"},
      {"plugin:wall-store|remove",
       {{"user_id", "41"}},
       "Command plugin:wall-store|remove not allowed by ACL"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.dump());
    auto reply = wall_call(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
  std::filesystem::remove_all(root);
}

TEST_F(RouterTest, LaunchChannelsAreTakenOnceAndBounded) {
  EXPECT_EQ(call("plugin:launch|take").error, "Command plugin:launch|take not allowed by ACL");

  LaunchQueue launch;
  CommandRouter router{Services{
      .processes = runner_, .opener = opener_, .tokens = tokens_, .pid = 7, .launch = &launch}};
  const auto take = [&router] {
    Reply reply = Reply::failure("no reply");
    router.dispatch({1, "plugin:launch|take", Json::object()},
                    [&](Reply r) { reply = std::move(r); });
    return reply;
  };
  EXPECT_EQ(take().value, Json({{"channels", Json::array()}}));
  const std::vector<std::string> first = {"b", "a"};
  EXPECT_EQ(launch.add(first), 0U);
  EXPECT_EQ(take().value, Json({{"channels", {"b", "a"}}}));
  EXPECT_EQ(take().value, Json({{"channels", Json::array()}}));

  const std::vector<std::string> many(LaunchQueue::kMaxPending + 3, "x");
  EXPECT_EQ(launch.add(many), 3U);
  EXPECT_EQ(take().value["channels"].size(), LaunchQueue::kMaxPending);
}

TEST_F(RouterTest, GoLiveNoticesAreCheckedAndTrimmedBeforeTheDesktopSeesThem) {
  EXPECT_EQ(call("plugin:notify|go_live").error,
            "Command plugin:notify|go_live not allowed by ACL");

  struct Recorder : Notifier {
    std::vector<GoLiveNotice> notices;
    void go_live(const GoLiveNotice& notice) override { notices.push_back(notice); }
  } recorder;
  CommandRouter router{Services{
      .processes = runner_, .opener = opener_, .tokens = tokens_, .pid = 7, .notifier = &recorder}};
  const auto notify = [&router](Json args) {
    Reply reply = Reply::failure("no reply");
    router.dispatch({1, "plugin:notify|go_live", std::move(args)},
                    [&](Reply r) { reply = std::move(r); });
    return reply;
  };
  const Json good = {{"login", "some_one"},
                     {"display_name", "Some<b>One</b>"},
                     {"title", "Line\x01 one\nline two\x7f"},
                     {"game", std::string(150, 'g')}};
  ASSERT_TRUE(notify(good).ok);
  ASSERT_EQ(recorder.notices.size(), 1U);
  const auto& notice = recorder.notices[0];
  EXPECT_EQ(notice.login, "some_one");
  EXPECT_EQ(notice.display_name, "SomebOne/b");
  EXPECT_EQ(notice.title, "Line one\nline two");
  EXPECT_EQ(notice.game, std::string(100, 'g'));

  const struct {
    Json args;
    const char* error;
  } refused[] = {
      {{{"login", "Some_One"}, {"display_name", ""}, {"title", ""}, {"game", ""}},
       "Invalid channel login"},
      {{{"login", "a b"}, {"display_name", ""}, {"title", ""}, {"game", ""}},
       "Invalid channel login"},
      {{{"display_name", ""}, {"title", ""}, {"game", ""}}, "Invalid channel login"},
      {{{"login", "a"}, {"display_name", ""}, {"title", 3}, {"game", ""}},
       "invalid args `title` for command `go_live`: expected a string"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(notify(c.args).error, c.error);
  }
  EXPECT_EQ(recorder.notices.size(), 1U);
  // A cut never splits a character.
  EXPECT_EQ(notification_text("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(notification_text("ab\xff", 10), "ab\xef\xbf\xbd");
}

TEST(InvokeMessages, ParseAndReplyRoundTrip) {
  auto request = parse_invoke(R"({"id":3,"command":"get_network_stats","args":{"a":1}})");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request.value().id, 3);
  EXPECT_EQ(request.value().command, "get_network_stats");
  EXPECT_EQ(request.value().args, (Json{{"a", 1}}));

  for (const char* bare : {R"({"id":4,"command":"x"})", R"({"id":4,"command":"x","args":null})"}) {
    auto parsed = parse_invoke(bare);
    ASSERT_TRUE(parsed) << bare;
    EXPECT_EQ(parsed.value().args, Json::object());
  }

  EXPECT_EQ(Json::parse(reply_text(3, Reply::success(Json{{"k", 1}}))),
            Json::parse(R"({"id":3,"ok":true,"value":{"k":1}})"));
  EXPECT_EQ(Json::parse(reply_text(4, Reply::success(nullptr))),
            Json::parse(R"({"id":4,"ok":true,"value":null})"));
  EXPECT_EQ(Json::parse(reply_text(5, Reply::failure("Command x not found"))),
            Json::parse(R"({"id":5,"ok":false,"error":"Command x not found"})"));
}

// A message `levels` arrays deep inside the arguments, with its closing brackets or without.
std::string nested_args(int levels, bool closed = true) {
  return R"({"id":1,"command":"plugin:wall-store|save","args":{"wall":)" +
         std::string(static_cast<std::size_t>(levels), '[') + "0" +
         (closed ? std::string(static_cast<std::size_t>(levels), ']') + "}}" : "");
}

// A message of exactly `size` bytes, padded with spaces inside the object.
std::string padded(std::size_t size) {
  const std::string head = R"({"id":1,"command":"x")";
  return head + std::string(size - head.size() - 1, ' ') + "}";
}

// Whatever the page (or a script in it) sends, the shell answers with an error text
// and keeps running; nothing it parses is too deep to copy, dump or destroy.
TEST(InvokeMessages, HostileMessagesAreRefusedBeforeTheyCostAnything) {
  // The outer object and `args` are two levels; each `[` one more.
  const int arrays_allowed = kMaxInvokeDepth - 2;
  const struct {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"empty", "", "Malformed command call: not JSON"},
      {"not JSON", "not json", "Malformed command call: not JSON"},
      {"invalid UTF-8", "{\"id\":1,\"command\":\"\xff\"}", "Malformed command call: not JSON"},
      {"a list", "[]", "Malformed command call: not an object"},
      {"no id", R"({"command":"x"})", "Malformed command call: no numeric id"},
      {"a text id", R"({"id":"1","command":"x"})", "Malformed command call: no numeric id"},
      {"a numeric command", R"({"id":1,"command":5})", "Malformed command call: no command name"},
      {"args a list", R"({"id":1,"command":"x","args":[]})",
       "Malformed command call: args is not an object"},
      {"args a text", R"({"id":1,"command":"x","args":"a"})",
       "Malformed command call: args is not an object"},
      {"deepest allowed", nested_args(arrays_allowed), nullptr},
      {"one level deeper", nested_args(arrays_allowed + 1),
       "Malformed command call: nested deeper than 32 levels"},
      // 200 KB: the message that overflowed the stack in the recursive copy.
      {"100,000 nested arrays", std::string(100000, '[') + std::string(100000, ']'),
       "Malformed command call: nested deeper than 32 levels"},
      {"100,000 nested arrays in args", nested_args(100000),
       "Malformed command call: nested deeper than 32 levels"},
      {"100,000 open arrays in args", nested_args(100000, /*closed=*/false),
       "Malformed command call: nested deeper than 32 levels"},
      {"100,000 nested objects",
       [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += R"({"a":)";
         return text;
       }(),
       "Malformed command call: nested deeper than 32 levels"},
      {"largest allowed", padded(kMaxInvokeBytes), nullptr},
      {"one byte larger", padded(kMaxInvokeBytes + 1),
       "Malformed command call: larger than 524288 bytes"},
      {"a megabyte of brackets", std::string(std::size_t{1} << 20, '['),
       "Malformed command call: larger than 524288 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_invoke(c.text);
    if (!c.error) {
      ASSERT_TRUE(parsed) << parsed.error();
      // What is accepted can be copied and written out again.
      const InvokeRequest copy = parsed.value();
      EXPECT_FALSE(copy.args.dump().empty());
      continue;
    }
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(RelayScript, AnswersOnlyItsOriginInTheTopFrame) {
  const auto script = relay_script("http://localhost:1420");
  EXPECT_NE(script.find(R"(const ORIGIN = "http://localhost:1420";)"), std::string::npos);
  EXPECT_NE(script.find("window.top !== window || location.origin !== ORIGIN"), std::string::npos);
  EXPECT_EQ(script.find("__ORIGIN__"), std::string::npos);
}

}  // namespace
}  // namespace panelora::bridge
