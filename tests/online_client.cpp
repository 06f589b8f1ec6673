// The web-service client against a loopback server that answers chosen
// bodies: what goes on the wire, how answers are read, and what fails.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "online/online_board.h"
#include "online/private_services.h"
#include "online_fixture.h"
#include "shell/game_manager.h"

namespace {

using nlohmann::json;

// Runs a real client in an engine whose settings point at the loopback server. A test sets the
// server's answers, calls operations on ps, pumps frames with settle() until nothing is pending,
// and then looks at the recorded requests and at the state the answers changed.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are statics, so they outlive the engine of the test before. Each test starts from
    // known values here, or its results would depend on the order in which the tests run.
    Game_Manager::unique_no = "dev-1";
    Game_Manager::my_name = "Ann";
    Game_Manager::vscomputer_banner = Game_Manager::quite_inter = Game_Manager::orvik_ads = 0;
    Game_Manager::Main_menu_banner = Game_Manager::online_banner = 0;
    for (auto* l : {&Game_Manager::list_comp_name, &Game_Manager::list_comp_score, &Game_Manager::list_multi_name,
                    &Game_Manager::list_multi_score})
      l->clear();
    Game_Manager::my_rank_vscomputer = Game_Manager::my_score_vscomputer = "";
    Game_Manager::my_rank_vsmulti = Game_Manager::my_score_vsmulti = "";
    use_curl(e);
    // The address must be in place before the first frame, because the service object sends a
    // request of its own as soon as it starts.
    point_settings_at(e, server.base());
    gm = e.create("Game_Manager")->add<Game_Manager>();
    gm->game_version = "7";
    ps = e.create("Private_services")->add<Private_services>();
    // The request every client sends when its scene starts.
    ASSERT_TRUE(pump_until(e, [&] { return started(); }));
    // Forgets the start-up request, so that the request counts in the tests cover only their own
    // calls. Answers that were set stay in force; several tests set them before they clear.
    server.clear();
  }
  // Before the first frame nothing has been sent and the pending count is already 0, so the count
  // alone would report a start that has not happened yet.
  bool started() { return e.frame() > 0 && ps->pending_requests() == 0; }
  bool idle() { return ps->pending_requests() == 0; }
  void settle() { ASSERT_TRUE(pump_until(e, [&] { return idle(); })); }

  // Members are destroyed in reverse order, so the engine and its requests go before the server
  // they talk to. Keep the server declared first.
  TestServer server;
  eng::Engine e{3};
  Game_Manager* gm = nullptr;
  Private_services* ps = nullptr;
};

// Compares whole bodies as text, so field order and spacing count too. Reading and setting the
// computer score share the path /get_score and differ only in the score field. The body is JSON
// although the content type names a form.
TEST_F(Client, EveryOperationPostsItsBodyAsTheOnlyContent) {
  struct Case {
    const char* what;
    std::function<void(Private_services*)> op;
    std::string path, body;
  } cases[] = {
      {"ads_settings", [](Private_services* p) { p->ads_settings(); }, "/ads_settings", R"({"version":"7"})"},
      {"ads_settings_for_play", [](Private_services* p) { p->ads_settings_for_play(); }, "/ads_settings",
       R"({"version":"7"})"},
      {"get_computer", [](Private_services* p) { p->get_computer(); }, "/get_score", R"({"unique":"dev-1"})"},
      {"set_computer", [](Private_services* p) { p->set_computer(5); }, "/get_score",
       R"({"unique":"dev-1","score":5})"},
      {"update_comp", [](Private_services* p) { p->update_comp(12); }, "/update_score",
       R"({"unique":"dev-1","score":12})"},
      {"update_mul", [](Private_services* p) { p->update_mul(4); }, "/multi_score",
       R"({"unique":"dev-1","score":4})"},
      {"add_user_only", [](Private_services* p) { p->add_user_only(); }, "/register",
       R"({"unique":"dev-1","name":"Ann"})"},
      {"add_user", [](Private_services* p) { p->add_user(); }, "/register", R"({"unique":"dev-1","name":"Ann"})"},
      {"get_leader", [](Private_services* p) { p->get_leader(); }, "/leaderboard", R"({"unique":"dev-1"})"},
  };
  // With 0 or 1 here ads_settings_for_play would also register the device, and the check for
  // exactly one request would fail.
  server.answer("/ads_settings", R"({"version_control":3})");  // no follow-up registration
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clear();
    c.op(ps);
    settle();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].content_type, "application/x-www-form-urlencoded");
    std::vector<std::string> names = reqs[0].header_names;
    // The order of headers does not matter, but the set does: a header added by the HTTP library,
    // such as Accept or User-Agent, would make the list differ.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"content-length", "content-type", "host"}));
  }
}

TEST_F(Client, NamesOutsideAsciiArriveIntactInAnAsciiBody) {
  struct Case {
    const char* what;
    std::string name, expect_body_name;
  } cases[] = {
      {"Cyrillic", "Дмитрий", "\\u0414\\u043c\\u0438\\u0442\\u0440\\u0438\\u0439"},
      {"CJK", "王小明", "\\u738b\\u5c0f\\u660e"},
      {"emoji beyond the BMP", "Ann 🎲", "Ann \\ud83c\\udfb2"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clear();
    Game_Manager::my_name = c.name;
    ps->add_user_only();
    settle();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& body = reqs[0].body;
    // The raw string ends with the quote that opens the name, so the closing quote and brace are
    // added after it.
    EXPECT_EQ(body, R"({"unique":"dev-1","name":")" + c.expect_body_name + "\"}");
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up are negative and
    // would pass this check.
    for (unsigned char ch : body) EXPECT_LT(ch, 0x80);
    EXPECT_EQ(json::parse(body)["name"].get<std::string>(), c.name);
  }
  // Bytes that are not UTF-8 do not stop the request.
  server.clear();
  // Neither 0xff nor 0xfe can occur in UTF-8. Each one is replaced by its own U+FFFD, which is EF
  // BF BD in UTF-8, so two replacement characters follow the A.
  Game_Manager::my_name = "A\xff\xfe";
  ps->add_user_only();
  settle();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(json::parse(server.requests()[0].body)["name"].get<std::string>(), "A\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Everything a settings answer can change, gathered in one value so that a single comparison also
// catches a field that should have been left alone.
struct Switches {
  int main_menu, computer, online, inter, orvik;
  bool update, force;
  bool operator==(const Switches&) const = default;
};

// The values are listed in the order in which Switches declares its members; five are statics, and
// the two update flags belong to the object.
Switches now(const Game_Manager* gm) {
  return {Game_Manager::Main_menu_banner, Game_Manager::vscomputer_banner, Game_Manager::online_banner,
          Game_Manager::quite_inter,      Game_Manager::orvik_ads,         gm->is_update_available,
          gm->is_force_update_available};
}

TEST_F(Client, SettingsAnswersAreReadLeniently) {
  // Before each case: every switch 9 and both update flags set, so a field
  // that is not written shows.
  struct Case {
    const char* what;
    std::string body;
    int status;
    // The two calls differ in reach. The one for play writes all five switches, and a field
    // missing from the answer becomes 0. The plain one leaves main_menu and online alone, so their
    // 9 survives. A version_control of 0 clears both flags and 1 clears only the force flag. An
    // answer that is not a JSON object reads as if every field were missing, so both flags are
    // cleared as well. The value 4294967297 is 2^32 + 1 and would come out as 1 if it were cut to
    // 32 bits; it must read 0.
    Switches play, plain;  // after ads_settings_for_play, after ads_settings
  } cases[] = {
      {"numbers", R"({"main_menu_banner":1,"computer_banner":1,"online_banner":1,"exit_inter":1,"orvikad":1,"version_control":0})",
       200, {1, 1, 1, 1, 1, false, false}, {9, 1, 9, 1, 1, false, false}},
      {"digits in strings", R"({"computer_banner":"1","exit_inter":"0","orvikad":"-2","version_control":"1"})", 200,
       {0, 1, 0, 0, -2, true, false}, {9, 1, 9, 0, -2, true, false}},
      {"a fraction, other junk and out of range read 0",
       R"({"computer_banner":1.0,"exit_inter":"1.0","orvikad":4294967297,"online_banner":"99999999999","main_menu_banner":true,"version_control":2})",
       200, {0, 0, 0, 0, 0, true, true}, {9, 0, 9, 0, 0, true, true}},
      {"unknown version_control leaves the flags", R"({"computer_banner":1,"version_control":3})", 200,
       {0, 1, 0, 0, 0, true, true}, {9, 1, 9, 0, 0, true, true}},
      {"not a JSON object", "[1,2,3]", 200, {0, 0, 0, 0, 0, false, false}, {9, 0, 9, 0, 0, false, false}},
      {"broken JSON", R"({"computer_banner":1)", 200, {0, 0, 0, 0, 0, false, false}, {9, 0, 9, 0, 0, false, false}},
      {"an error page is a failure", R"({"computer_banner":1})", 500, {9, 9, 9, 9, 9, true, true},
       {9, 9, 9, 9, 9, true, true}},
  };
  for (const Case& c : cases) {
    for (bool play : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (play ? " (for play)" : " (plain)"));
      server.answer("/ads_settings", c.body, c.status);
      Game_Manager::Main_menu_banner = Game_Manager::vscomputer_banner = Game_Manager::online_banner = 9;
      Game_Manager::quite_inter = Game_Manager::orvik_ads = 9;
      // Both flags start set, so a case that expects false proves that the answer was read.
      gm->is_update_available = gm->is_force_update_available = true;
      play ? ps->ads_settings_for_play() : ps->ads_settings();
      settle();
      EXPECT_EQ(now(gm), play ? c.play : c.plain);
    }
  }
}

TEST_F(Client, SettingsForPlayRegistersOnlyWhenPlayIsAllowed) {
  // The registration is sent only after the settings answer has been read, so it comes second in
  // the list of paths.
  for (auto [vc, registers] : {std::pair{0, true}, {1, true}, {2, false}, {3, false}}) {
    SCOPED_TRACE(vc);
    server.clear();
    server.answer("/ads_settings", R"({"version_control":)" + std::to_string(vc) + "}");
    ps->ads_settings_for_play();
    settle();
    std::vector<std::string> expect = {"/ads_settings"};
    if (registers) expect.push_back("/register");
    EXPECT_EQ(server.paths(), expect);
  }
}

// The higher score wins. With 5 stored and 3 answered, the client posts 5 in a second request;
// with 7 answered it stores 7 and posts nothing. A score beyond the int range counts as
// 2147483647. Without that limit 4294967296, which is 2^32, could be cut to 0, and the device
// would seem to be ahead and post its score.
TEST_F(Client, ScoreFetchReconcilesBothWays) {
  struct Case {
    const char* what;
    int stored;
    std::string answer;
    int stored_after;
    std::string posted;  // the set_computer body, or empty
  } cases[] = {
      {"device ahead: the server is told", 5, R"({"status":1,"score":3})", 5, R"({"unique":"dev-1","score":5})"},
      {"server ahead: the device takes it", 5, R"({"status":1,"score":"7"})", 7, ""},
      {"equal: nothing moves", 4, R"({"status":1,"score":4})", 4, ""},
      {"not found: nothing moves", 5, R"({"status":0,"score":9})", 5, ""},
      {"status as a string", 0, R"({"status":"1","score":2})", 2, ""},
      {"no body", 5, "", 5, ""},
      {"server at the limit", 5, R"({"status":1,"score":2147483647})", 2147483647, ""},
      {"server beyond the limit", 5, R"({"status":1,"score":2147483648})", 2147483647, ""},
      {"far beyond, as digits", 5, R"({"status":1,"score":"99999999999999999999999"})", 2147483647, ""},
      {"device at the limit, server beyond", 2147483647, R"({"status":1,"score":"4294967296"})", 2147483647, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clear();
    e.store().set_int("comp_score", c.stored);
    // The same answer also goes to the set_computer post, since both use this path. The count of
    // two requests below shows that this second answer does not start another comparison.
    server.answer("/get_score", c.answer);
    ps->get_computer();
    settle();
    EXPECT_EQ(e.store().get_int("comp_score"), c.stored_after);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), c.posted.empty() ? 1u : 2u);
    if (!c.posted.empty()) {
      EXPECT_EQ(reqs[1].body, c.posted);
    }
  }
}

// Mixes the forms the reader must accept: numbers as strings and as plain numbers, an entry
// without a name, an entry that is no object, and own-rank lists with two elements or one.
const char* kBoard = R"({"status":1,"msg":{
  "allvscomputer":[{"name":"Ann","vscomputer":"12"},{"name":"Бора","vscomputer":7}],
  "myrankvscomputer":[{"name":"x","rank":"4","vscomputer":"3"},{"name":"x","rank":"2","vscomputer":"9"}],
  "allvsmulti":[{"name":"Cy","vsmulti":"5"},{"vsmulti":"1"},"junk"],
  "myrankvsmulti":[{"rank":"1","vsmulti":"5"}],
  "allonline":[{"name":"Ann","rating":"1216","wins":"1","matches":"1"},{"name":"Cy","rating":"1184","wins":"0","matches":"1"}],
  "myrankonline":[{"name":"Cy","rank":"2","rating":"1184","wins":"0","matches":"1"}]}})";

TEST_F(Client, LeaderboardAnswerFillsTheListsAsSent) {
  server.answer("/leaderboard", kBoard);
  ps->get_leader();
  settle();
  using V = std::vector<std::string>;
  EXPECT_EQ(Game_Manager::list_comp_name, (V{"Ann", "Бора"}));
  EXPECT_EQ(Game_Manager::list_comp_score, (V{"12", "7"}));
  EXPECT_EQ(Game_Manager::my_rank_vscomputer, "2");  // the last element wins
  EXPECT_EQ(Game_Manager::my_score_vscomputer, "9");
  // A missing field and an entry that is no object both give empty strings rather than being
  // skipped, so the name and score lists keep the same length and an index means the same player
  // in both.
  EXPECT_EQ(Game_Manager::list_multi_name, (V{"Cy", "", ""}));
  EXPECT_EQ(Game_Manager::list_multi_score, (V{"5", "1", ""}));
  EXPECT_EQ(Game_Manager::my_rank_vsmulti, "1");
  EXPECT_EQ(Game_Manager::my_score_vsmulti, "5");
  // Kept as a reference on purpose: the checks after the second answer read the board through it
  // again and expect to see the new contents.
  const online::OnlineBoard& board = online::online_board();
  ASSERT_EQ(board.top.size(), 2u);
  EXPECT_EQ(board.top[1].name, "Cy");
  EXPECT_EQ(board.top[0].rating, "1216");
  EXPECT_EQ(board.top[0].wins, "1");
  ASSERT_TRUE(board.mine);
  EXPECT_EQ(board.mine->rank, "2");
  EXPECT_EQ(board.mine->matches, "1");

  // A second answer starts from empty lists; an empty own-rank array keeps
  // the last values.
  server.answer("/leaderboard", R"({"status":1,"msg":{"allvsmulti":[{"name":"Dee","vsmulti":"2"}],"myrankvsmulti":[]}})");
  ps->get_leader();
  settle();
  // The second answer has no computer list at all, and the names from the first must not stay
  // behind.
  EXPECT_EQ(Game_Manager::list_comp_name, V{});
  EXPECT_EQ(Game_Manager::list_multi_name, V{"Dee"});
  EXPECT_EQ(Game_Manager::my_rank_vsmulti, "1");
  // A service from before online matches: no online list, no own row.
  EXPECT_TRUE(board.top.empty());
  EXPECT_FALSE(board.mine);

  // A failed one (status not 1, or a "msg" that is not an object) empties them.
  for (const char* body : {R"({"status":0,"msg":{"allvsmulti":[{"name":"Eve"}]}})", "nonsense"}) {
    // Puts an entry in first, so that an empty list afterwards shows that the failed fetch cleared
    // it.
    Game_Manager::list_multi_name = {"old"};
    server.answer("/leaderboard", body);
    ps->get_leader();
    settle();
    EXPECT_EQ(Game_Manager::list_multi_name, V{});
  }
}

// Only a 2xx answer is an answer: an error page of any kind (a proxy's 404,
// a 429 of a rate limit, a redirect that is not followed) changes nothing,
// whatever its body says.
TEST_F(Client, AnErrorPageOfAnyStatusIsAFailure) {
  // Every field differs from the values set below, so reading any of this body would show.
  const std::string settings = R"({"computer_banner":1,"exit_inter":1,"orvikad":1,"version_control":2})";
  for (int status : {301, 400, 401, 403, 404, 418, 429, 500, 503}) {
    SCOPED_TRACE(status);
    server.clear();
    server.answer("/ads_settings", settings, status);
    server.answer("/get_score", R"({"status":1,"score":99})", status);
    server.answer("/leaderboard", kBoard, status);
    Game_Manager::vscomputer_banner = Game_Manager::quite_inter = Game_Manager::orvik_ads = 0;
    gm->is_update_available = gm->is_force_update_available = false;
    gm->show_leaderboard = false;
    e.store().set_int("comp_score", 5);
    // The three calls are in flight together, and each must treat its own error answer as a
    // failure.
    ps->ads_settings();
    ps->get_computer();
    ps->get_leader();
    settle();
    EXPECT_EQ(Game_Manager::vscomputer_banner + Game_Manager::quite_inter + Game_Manager::orvik_ads, 0);
    EXPECT_FALSE(gm->is_update_available);
    // The body offers 99, which is more than 5 and would be stored if the answer were accepted.
    EXPECT_EQ(e.store().get_int("comp_score"), 5);
    EXPECT_TRUE(Game_Manager::list_comp_name.empty());
    EXPECT_EQ(server.requests().size(), 3u) << "a failed score fetch posts nothing more";
  }
}

TEST_F(Client, ScoreUpdatesAndRegistrationIgnoreTheirAnswers) {
  server.answer("/register", R"({"status":0})");
  // A 500 is not a refused token, so the score is not sent again and the total stays at three
  // requests.
  server.answer("/update_score", "garbage", 500);
  e.store().set_int("comp_score", 3);
  ps->add_user_only();
  ps->update_comp(3);
  ps->update_mul(1);
  settle();
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(e.store().get_int("comp_score"), 3);
}

// The token a registration answers is kept beside the device id and goes
// with every score and name change of that id, and with nothing else.
TEST_F(Client, TheRegisteredTokenGoesWithEveryChangeOfItsDevice) {
  server.answer("/register", R"({"status":1,"token":"tok-A"})");
  ps->add_user_only();
  settle();
  EXPECT_EQ(e.store().get_string("server_token"), "tok-A");
  server.clear();
  // The service and the device both hold 0, so get_computer finds them equal and posts nothing,
  // which keeps each case at one request.
  server.answer("/get_score", R"({"status":1,"score":0})");
  e.store().set_int("comp_score", 0);
  // The cases run in order on one store. The last one changes the static device id, so a case
  // added after it would run as dev-2.
  struct Case {
    std::function<void()> op;
    std::string path, body;
  } cases[] = {
      {[&] { ps->set_computer(5); }, "/get_score", R"({"unique":"dev-1","score":5,"token":"tok-A"})"},
      {[&] { ps->update_comp(12); }, "/update_score", R"({"unique":"dev-1","score":12,"token":"tok-A"})"},
      {[&] { ps->update_mul(3); }, "/multi_score", R"({"unique":"dev-1","score":3,"token":"tok-A"})"},
      {[&] { ps->add_user_only(); }, "/register", R"({"unique":"dev-1","name":"Ann","token":"tok-A"})"},
      {[&] { ps->add_user(); }, "/register", R"({"unique":"dev-1","name":"Ann","token":"tok-A"})"},
      {[&] { ps->get_computer(); }, "/get_score", R"({"unique":"dev-1"})"},
      {[&] { ps->get_leader(); }, "/leaderboard", R"({"unique":"dev-1"})"},
      // Another id on this store: the token is not its own.
      {[&] { Game_Manager::unique_no = "dev-2"; ps->update_comp(1); }, "/update_score", R"({"unique":"dev-2","score":1})"},
  };
  for (const Case& c : cases) {
    server.clear();
    c.op();
    settle();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.body;
    EXPECT_EQ(reqs[0].path, c.path);
    EXPECT_EQ(reqs[0].body, c.body);
  }
}

// The name entry registers the device and "Play Online" registers it again
// before the first answer is in: the second must carry the token the first
// answers, or the service refuses it as another device's.
TEST_F(Client, ARegistrationWaitsForTheOneInFlightAndCarriesItsToken) {
  // The last argument holds the answer back, so the two calls that follow are made while the first
  // registration is still unanswered.
  server.answer("/register", R"({"status":1,"token":"tok-A"})", 200, 200);
  ps->add_user_only();
  ps->add_user();
  ps->reregister([](bool) {});
  // Registrations that wait their turn are not counted as pending. That is why the wait below also
  // asks for three recorded requests and does not rely on idle() alone.
  EXPECT_EQ(ps->pending_requests(), 1u) << "one registration on the wire at a time";
  ASSERT_TRUE(pump_until(e, [&] { return server.requests().size() == 3 && idle(); }));
  auto reqs = server.requests();
  // Nothing had been answered when this one was sent, so it carries no token.
  EXPECT_EQ(reqs[0].body, R"({"unique":"dev-1","name":"Ann"})");
  EXPECT_EQ(reqs[1].body, R"({"unique":"dev-1","name":"Ann","token":"tok-A"})");
  EXPECT_EQ(reqs[2].body, R"({"unique":"dev-1","name":"Ann","token":"tok-A"})");
}

// A score whose token is refused registers the device once and is sent once
// more with the new token; any other failure is left as it was.
TEST_F(Client, ARefusedTokenRegistersOnceAndSendsTheScoreAgain) {
  // Only 401 and 403 count as a refused token. A 200 whose body says status 0 does not, because
  // the body of a score update's answer is not looked at.
  struct Case {
    int status;
    bool again;
  } cases[] = {{401, true}, {403, true}, {429, false}, {400, false}, {503, false}, {200, false}};
  for (const Case& c : cases) {
    // Drops the token kept by the case before, so that the first score and the registration go out
    // without one, as the bodies below expect.
    e.store().set_string("server_token", "");
    server.answer("/register", R"({"status":1,"token":"tok-B"})");
    // Refused every time: the second refusal must not start another round.
    server.answer("/update_score", R"({"status":0,"error":"no"})", c.status);
    server.clear();
    ps->update_comp(4);
    settle();
    std::vector<std::string> expected = {"/update_score"};
    // The score is refused the second time too, so a client that did not stop after one retry
    // would add more paths to this list.
    if (c.again) expected = {"/update_score", "/register", "/update_score"};
    EXPECT_EQ(server.paths(), expected) << c.status;
    if (c.again) {
      EXPECT_EQ(server.requests()[1].body, R"({"unique":"dev-1","name":"Ann"})");
      EXPECT_EQ(server.requests()[2].body, R"({"unique":"dev-1","score":4,"token":"tok-B"})");
    }
  }
  // A registration that fails ends it there.
  e.store().set_string("server_token", "");
  // A 403 to the registration itself must not be taken as a reason to register again, nor may the
  // score be sent without a new token.
  server.answer("/register", R"({"status":0})", 403);
  server.answer("/update_score", R"({"status":0})", 401);
  server.clear();
  ps->update_comp(4);
  settle();
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/update_score", "/register"}));
}

TEST_F(Client, SeveralPendingEachHandleTheirOwnAnswer) {
  // The score answer is held back, while the leaderboard answers at once. The later requests
  // therefore finish first, and each answer must still reach the handler of its own request.
  server.answer("/get_score", R"({"status":1,"score":8})", 200, 300);
  server.answer("/leaderboard", R"({"status":1,"msg":{"allvsmulti":[{"name":"Fast","vsmulti":"1"}]}})");
  e.store().set_int("comp_score", 0);
  ps->get_computer();
  ps->get_leader();
  ps->get_leader();
  EXPECT_EQ(ps->pending_requests(), 3u);
  ASSERT_TRUE(pump_until(e, [&] { return !Game_Manager::list_multi_name.empty(); }));
  EXPECT_EQ(e.store().get_int("comp_score"), 0);  // the slow one is still out
  settle();
  EXPECT_EQ(e.store().get_int("comp_score"), 8);
  // Two leaderboard answers arrived, but each starts from empty lists, so the name is there once.
  EXPECT_EQ(Game_Manager::list_multi_name, std::vector<std::string>{"Fast"});
}

// Destroying the service object must also drop its requests, or a late answer would be handled for
// an object that no longer exists.
TEST_F(Client, RequestsAreDroppedWithTheirObject) {
  server.answer("/get_score", R"({"status":1,"score":8})", 200, 200);
  e.store().set_int("comp_score", 0);
  ps->get_computer();
  EXPECT_EQ(e.http().pending(), 1u);
  e.destroy(ps->object());
  e.step(1.0 / 60);
  EXPECT_EQ(e.http().pending(), 0u);
  // The condition is never true, so this runs until the time limit, long enough for the held-back
  // answer to have come in. The result is ignored because running out of time is what is wanted.
  pump_until(e, [] { return false; }, 0.5);
  EXPECT_EQ(e.store().get_int("comp_score"), 0);
}

// Stands outside the fixture because SetUp needs a server that answers. It therefore sets the
// statics it checks by itself.
TEST(ClientFailure, ARefusedConnectionChangesNothing) {
  Game_Manager::vscomputer_banner = 4;
  Game_Manager::list_multi_name = {"stale"};
  eng::Engine e{3};
  use_curl(e);
  // Takes a port to get an address that is free, and gives it up before any request is sent, so
  // that connecting is refused at once rather than left waiting.
  SilentPort gone;
  std::string base = gone.base();
  gone.close();  // nobody listens there now
  point_settings_at(e, base);
  auto* gm = e.create("Game_Manager")->add<Game_Manager>();
  auto* ps = e.create("Private_services")->add<Private_services>();
  gm->is_update_available = true;
  e.store().set_int("comp_score", 2);
  ps->ads_settings_for_play();
  ps->get_computer();
  ps->get_leader();
  // The object's own start-up request fails in the same way and is waited for here along with the
  // three calls.
  ASSERT_TRUE(pump_until(e, [&] { return e.frame() > 0 && ps->pending_requests() == 0; }));
  EXPECT_EQ(Game_Manager::vscomputer_banner, 4);
  EXPECT_TRUE(gm->is_update_available);
  EXPECT_EQ(e.store().get_int("comp_score"), 2);
  EXPECT_TRUE(Game_Manager::list_multi_name.empty());  // a failed fetch leaves the lists empty
}

}  // namespace
