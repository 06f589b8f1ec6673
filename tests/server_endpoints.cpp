// The six endpoints over HTTP, on every storage backend: answers, ranking,
// and bad input that must be refused without storing anything.
#include <string>
#include <vector>

#include "server_harness.h"

using namespace server_test;

namespace {

// Fixture shared by the tests of this file. The parameter is a backend name, and SetUp builds a
// temporary folder, a storage of that backend and a server around it, so no test sees players or
// scores left by another. The helpers then work over HTTP alone: reg and score write and require
// status 1, board reads the ranking back.
class Endpoints : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    auto storage = fresh_storage(GetParam(), dir_);
    // Skipping in SetUp keeps the test body from running, so server_ is not used while it is still
    // null.
    if (!storage) GTEST_SKIP() << "PostgreSQL cannot run here: " << server_test::PgCluster::shared().why_not();
    ludo_server::Config c;
    // With latest 10 and oldest 5, versions from 10 up should give control 0, 5 to 9 give 1, and
    // below 5 give 2.
    c.latest_version = 10;
    c.oldest_version = 5;
    c.main_menu_banner = 1;
    // A switch of 0 has to come back as the number 0; a key left out of the answer would read as
    // null and fail the comparison.
    c.computer_banner = 0;
    c.online_banner = 3;
    c.exit_inter = 1;
    c.orvikad = 7;
    // The storage is moved into the server, so from here on the tests learn what was stored by
    // asking the endpoints.
    server_ = std::make_unique<LiveServer>(std::move(storage), c);
  }
  Answer post(const std::string& path, const std::string& body) { return server_->post(path, body); }
  // A failed ASSERT in this void helper returns from the helper only; the calling test carries on
  // with its next line.
  void reg(const std::string& unique, const std::string& name) {
    ASSERT_EQ(post("/register", json{{"unique", unique}, {"name", name}}.dump()).status(), 1);
  }
  // Status 1 means the score was accepted, not that it replaced the kept one: a lower score gets
  // the same answer.
  void score(const std::string& path, const std::string& unique, int s) {
    ASSERT_EQ(post(path, json{{"unique", unique}, {"score", s}}.dump()).status(), 1);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The result is
  // the msg object with its four arrays: the top rows and the asker's own row, for both tables.
  json board(const std::string& unique) {
    Answer a = post("/leaderboard", json{{"unique", unique}}.dump());
    EXPECT_EQ(a.http, 200);
    EXPECT_EQ(a.status(), 1);
    return a.body["msg"];
  }
  // Declared before server_, so it is destroyed after it: the server lets go of its storage before
  // the temporary folder goes.
  TempDir dir_;
  std::unique_ptr<LiveServer> server_;
};

// Covers both edges of each range, 10 and 9, 5 and 4, and sends versions both as JSON strings and
// as JSON numbers.
TEST_P(Endpoints, AppSettingsGiveSwitchesAndVersionControl) {
  struct Case {
    std::string version;
    int control;
  } cases[] = {{"\"10\"", 0}, {"11", 0}, {"\"9\"", 1}, {"5", 1}, {"\"4\"", 2}, {"0", 2}};
  for (const Case& c : cases) {
    // The version is spliced in as raw JSON text, so the quotes inside the case decide whether a
    // string or a number is sent.
    Answer a = post("/ads_settings", "{\"version\":" + c.version + "}");
    ASSERT_EQ(a.http, 200) << c.version;
    EXPECT_EQ(a.body["version_control"], c.control) << c.version;
    EXPECT_EQ(a.body["main_menu_banner"], 1);
    EXPECT_EQ(a.body["computer_banner"], 0);
    EXPECT_EQ(a.body["online_banner"], 3);
    EXPECT_EQ(a.body["exit_inter"], 1);
    EXPECT_EQ(a.body["orvikad"], 7);
  }
  for (const char* bad : {"{}", "{\"version\":\"x\"}", "{\"version\":1.5}", "{\"version\":-1}", "{\"version\":null}"}) {
    Answer a = post("/ads_settings", bad);
    EXPECT_EQ(a.http, 400) << bad;
    EXPECT_EQ(a.status(), 0) << bad;
    // A refusal must not carry a version_control either, so a client cannot take a verdict from a
    // failed request.
    EXPECT_FALSE(a.body.contains("version_control")) << bad;
  }
}

// On /get_score the score field decides what happens: without it the kept score is returned, with
// it the larger of the kept and the sent score is stored.
TEST_P(Endpoints, ScoresKeepTheLargerAndFetchAndStoreShareOneUrl) {
  EXPECT_EQ(post("/get_score", R"({"unique":"dev-1"})").status(), 0);  // not registered yet
  reg("dev-1", "Asha");
  Answer a = post("/get_score", R"({"unique":"dev-1"})");
  EXPECT_EQ(a.status(), 1);
  // Registering alone is enough for a score of 0 to be readable, although it gives no row in the
  // tables.
  EXPECT_EQ(a.body["score"], 0);
  score("/get_score", "dev-1", 5);
  EXPECT_EQ(post("/get_score", R"({"unique":"dev-1","score":"3"})").status(), 1);  // a stale device
  EXPECT_EQ(post("/get_score", R"({"unique":"dev-1"})").body["score"], 5);
  EXPECT_EQ(post("/get_score", R"({"unique":"dev-1","score":"9"})").status(), 1);
  EXPECT_EQ(post("/get_score", R"({"unique":"dev-1"})").body["score"], 9);

  // The vs-computer update feeds the same table; the multiplayer one its own.
  score("/update_score", "dev-1", 7);
  score("/update_score", "dev-1", 12);
  score("/multi_score", "dev-1", 4);
  score("/multi_score", "dev-1", 2);
  // The computer table was sent 5, 3, 9, 7 and 12 through two URLs, and 12 is the largest. The
  // multiplayer 4 and 2 must not show here.
  EXPECT_EQ(post("/get_score", R"({"unique":"dev-1"})").body["score"], 12);
  json m = board("dev-1");
  // Ranks and scores are strings in the leaderboard, while /get_score answers with a JSON number.
  EXPECT_EQ(m["myrankvscomputer"], json::parse(R"([{"name":"Asha","rank":"1","vscomputer":"12"}])"));
  EXPECT_EQ(m["myrankvsmulti"], json::parse(R"([{"name":"Asha","rank":"1","vsmulti":"4"}])"));

  // A new name for a known player keeps the scores.
  reg("dev-1", "Asha K");
  m = board("dev-1");
  EXPECT_EQ(m["allvscomputer"], json::parse(R"([{"name":"Asha K","vscomputer":"12"}])"));
  EXPECT_EQ(m["allvsmulti"], json::parse(R"([{"name":"Asha K","vsmulti":"4"}])"));
}

TEST_P(Endpoints, NamesComeBackExactly) {
  // As the game sends them: 7-bit JSON with \u escapes, pairs beyond the BMP.
  std::string body = R"({"unique":"u1","name":"\u0410\u043d\u044f \u674e\u534e \ud83c\udfb2 \"q\" \\"})";
  ASSERT_EQ(post("/register", body).status(), 1);
  // A player without a score is not listed, so both get one; 2 beats 1, which puts u2 in row 0 and
  // u1 in row 1.
  score("/update_score", "u1", 1);
  // Raw UTF-8 is read the same way.
  ASSERT_EQ(post("/register", "{\"unique\":\"u2\",\"name\":\"\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81\"}").status(), 1);
  score("/update_score", "u2", 2);
  json rows = board("u1")["allvscomputer"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81");
  // The same text as the escapes above, now as UTF-8 bytes. The pair d83c dfb2 must join into the
  // one character U+1F3B2, bytes F0 9F 8E B2, and not come back as two halves.
  EXPECT_EQ(rows[1]["name"], "\xD0\x90\xD0\xBD\xD1\x8F \xE6\x9D\x8E\xE5\x8D\x8E \xF0\x9F\x8E\xB2 \"q\" \\");
}

TEST_P(Endpoints, RankingBestFirstTiesByWhoReachedFirstAndSharedRanks) {
  // Registered in this order; scores reached in the order of the calls below.
  for (const char* p : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "zero"}) reg(p, std::string("P-") + p);
  score("/update_score", "b", 5);
  // Here a registered before b but scored after it, so listing by registration order would put
  // them the wrong way round.
  score("/update_score", "a", 5);  // reached 5 after b
  score("/update_score", "c", 3);
  score("/update_score", "c", 9);  // raised: reached 9 now
  score("/update_score", "d", 9);
  score("/update_score", "e", 1);
  score("/update_score", "f", 7);
  score("/update_score", "g", 5);
  score("/update_score", "h", 2);
  score("/update_score", "i", 2);
  score("/update_score", "j", 1);
  score("/update_score", "k", 4);
  score("/update_score", "l", 1);
  score("/multi_score", "l", 3);

  json m = board("a");
  // Twelve players have a computer score and ten are listed. Of e, j and l, all with 1, only e
  // fits, because it got there first.
  std::vector<std::pair<std::string, std::string>> want = {{"P-c", "9"}, {"P-d", "9"}, {"P-f", "7"}, {"P-b", "5"},
                                                           {"P-a", "5"}, {"P-g", "5"}, {"P-k", "4"}, {"P-h", "2"},
                                                           {"P-i", "2"}, {"P-e", "1"}};
  // The sizes must match before the loop indexes the rows, hence ASSERT.
  ASSERT_EQ(m["allvscomputer"].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m["allvscomputer"][i]["name"], want[i].first) << i;
    EXPECT_EQ(m["allvscomputer"][i]["vscomputer"], want[i].second) << i;
  }
  EXPECT_EQ(m["allvsmulti"], json::parse(R"([{"name":"P-l","vsmulti":"3"}])"));

  // Competition ranks: equal scores share the rank, the next one skips.
  std::pair<const char*, const char*> ranks[] = {{"c", "1"}, {"d", "1"}, {"f", "3"}, {"a", "4"}, {"b", "4"}, {"g", "4"},
                                                 {"k", "7"}, {"h", "8"}, {"e", "10"}, {"j", "10"}, {"l", "10"}};
  // A rank is one more than the number of players with a higher score: c and d have 9 and share 1,
  // f with 7 has two above it and gets 3, and the three with 5 get 4. Order within a tie changes
  // the listing, not the rank.
  for (auto [who, rank] : ranks) {
    json own = board(who)["myrankvscomputer"];
    ASSERT_EQ(own.size(), 1u) << who;
    EXPECT_EQ(own[0]["rank"], rank) << who;
    EXPECT_EQ(own[0]["name"], std::string("P-") + who);
  }
  // Rows 11 and 12 are not listed, yet have their rank.
  EXPECT_EQ(board("l")["myrankvsmulti"], json::parse(R"([{"name":"P-l","rank":"1","vsmulti":"3"}])"));
  // No score in a table, or unknown: no own row there.
  EXPECT_EQ(board("a")["myrankvsmulti"], json::array());
  EXPECT_EQ(board("zero")["myrankvscomputer"], json::array());
  json stranger = board("nobody");
  EXPECT_EQ(stranger["myrankvscomputer"], json::array());
  EXPECT_EQ(stranger["myrankvsmulti"], json::array());
  // An unknown player still gets the full top ten; just the own rows are empty.
  EXPECT_EQ(stranger["allvscomputer"].size(), 10u);
}

TEST_P(Endpoints, LenientReadsOfNumbersAndStrings) {
  // A device identifier sent as a number is the same player as its digits.
  ASSERT_EQ(post("/register", R"({"unique":12345,"name":"Numbers"})").status(), 1);
  // Leading zeros are accepted and read as decimal, so "0042" is stored as 42.
  EXPECT_EQ(post("/update_score", R"({"unique":"12345","score":"0042"})").status(), 1);
  EXPECT_EQ(post("/get_score", R"({"unique":12345})").body["score"], 42);
  // Exactly at the limits.
  std::string longest(ludo_server::kMaxNameUnits / 2, 'x');
  // Half the limit in x plus a quarter in two-unit characters makes exactly kMaxNameUnits UTF-16
  // units. The name takes more bytes than that, so a limit counted in bytes would refuse it.
  for (size_t i = 0; i < ludo_server::kMaxNameUnits / 4; ++i) longest += "\xF0\x9F\x8E\xB2";  // two units each
  EXPECT_EQ(post("/register", json{{"unique", std::string(ludo_server::kMaxUniqueBytes, 'u')}, {"name", longest}}.dump()).status(), 1);
  EXPECT_EQ(post("/update_score", R"({"unique":"12345","score":2147483647})").status(), 1);
  std::string padded = R"({"unique":"12345"})";
  // Trailing spaces are valid JSON whitespace, so they bring the body to exactly kMaxBody without
  // changing its meaning.
  padded += std::string(ludo_server::kMaxBody - padded.size(), ' ');
  EXPECT_EQ(post("/get_score", padded).body["score"], 2147483647);
}

TEST_P(Endpoints, BadInputIsRefusedAndStoresNothing) {
  // One player with a known score in both tables is the baseline that the end of the test compares
  // against.
  reg("known", "Known");
  score("/update_score", "known", 5);
  score("/multi_score", "known", 2);
  std::string too_long_unique(ludo_server::kMaxUniqueBytes + 1, 'u');
  std::string too_long_name(ludo_server::kMaxNameUnits + 1, 'n');
  std::string pairs_over;  // 33 characters beyond the BMP: 66 code units
  // Appends the escapes as text for the JSON parser to decode. Counted as characters the name
  // would fit; counted in UTF-16 units it is two over.
  for (size_t i = 0; i < ludo_server::kMaxNameUnits / 2 + 1; ++i) pairs_over += "\\ud83c\\udfb2";
  struct Case {
    const char* path;
    std::string body;
    int http;
  } cases[] = {
      // not a JSON object
      {"/register", "", 400},
      {"/register", "{", 400},
      {"/register", "[1,2]", 400},
      {"/register", "\"known\"", 400},
      {"/register", "unique=known&name=x", 400},
      {"/register", R"({"unique":"known","name":"\ud800"})", 400},  // lone surrogate
      {"/register", "{\"unique\":\"known\",\"name\":\"\xC3\x28\"}", 400},  // broken UTF-8
      // unique missing, empty, of a wrong type, too long, with control characters
      {"/register", R"({"name":"Someone"})", 400},
      {"/register", R"({"unique":"","name":"Someone"})", 400},
      {"/register", R"({"unique":["known"],"name":"Someone"})", 400},
      {"/register", R"({"unique":{"a":1},"name":"Someone"})", 400},
      {"/register", R"({"unique":true,"name":"Someone"})", 400},
      {"/register", R"({"unique":1.5,"name":"Someone"})", 400},
      {"/register", json{{"unique", too_long_unique}, {"name", "Someone"}}.dump(), 400},
      {"/register", R"({"unique":"kno\u0000wn","name":"Someone"})", 400},
      {"/register", R"({"unique":"kno\nwn","name":"Someone"})", 400},
      // names
      {"/register", R"({"unique":"known"})", 400},
      {"/register", R"({"unique":"known","name":""})", 400},
      {"/register", R"({"unique":"known","name":null})", 400},
      {"/register", R"({"unique":"known","name":["x"]})", 400},
      {"/register", json{{"unique", "known"}, {"name", too_long_name}}.dump(), 400},
      {"/register", R"({"unique":"known","name":")" + pairs_over + R"("})", 400},
      {"/register", R"({"unique":"known","name":"Bad\nName"})", 400},
      {"/register", R"({"unique":"known","name":"Bad\u0007"})", 400},
      {"/register", R"({"unique":"known","name":"Bad\u007f"})", 400},
      {"/register", R"({"unique":"known","name":"Bad\u0085"})", 400},
      // scores
      {"/update_score", R"({"unique":"known"})", 400},
      {"/update_score", R"({"unique":"known","score":"abc"})", 400},
      {"/update_score", R"({"unique":"known","score":"9x"})", 400},
      {"/update_score", R"({"unique":"known","score":" 9"})", 400},
      {"/update_score", R"({"unique":"known","score":"+9"})", 400},
      {"/update_score", R"({"unique":"known","score":9.0})", 400},
      {"/update_score", R"({"unique":"known","score":-9})", 400},
      {"/update_score", R"({"unique":"known","score":"-9"})", 400},
      {"/update_score", R"({"unique":"known","score":2147483648})", 400},
      {"/update_score", R"({"unique":"known","score":"99999999999"})", 400},
      {"/update_score", R"({"unique":"known","score":true})", 400},
      {"/multi_score", R"({"unique":"known","score":null})", 400},
      {"/get_score", R"({"unique":"known","score":"lots"})", 400},
      {"/leaderboard", R"({"unique":""})", 400},
      {"/leaderboard", "null", 400},
      // unknown players store nothing
      {"/get_score", R"({"unique":"stranger","score":50})", 200},
      {"/update_score", R"({"unique":"stranger","score":50})", 200},
      {"/multi_score", R"({"unique":"stranger","score":50})", 200},
      {"/get_score", R"({"unique":"stranger"})", 200},
      // over the body limit
      {"/register", R"({"unique":"known","name":"Big")" + std::string(ludo_server::kMaxBody, ' ') + "\"}", 413},
      {"/update_score", R"({"unique":"known","score":99})" + std::string(ludo_server::kMaxBody, ' '), 413},
      // no such endpoint
      {"/", R"({"unique":"known","score":99})", 404},
      {"/update_score/", R"({"unique":"known","score":99})", 404},
      {"/UPDATE_SCORE", R"({"unique":"known","score":99})", 404},
  };
  for (const Case& c : cases) {
    Answer a = post(c.path, c.body);
    // The body is cut to 80 characters in the message because some cases are larger than the body
    // limit.
    EXPECT_EQ(a.http, c.http) << c.path << " " << c.body.substr(0, 80);
    // Status 0 is required even where HTTP says 200: an unknown player is a well-formed request
    // that stores nothing.
    EXPECT_EQ(a.status(), 0) << c.path << " " << c.body.substr(0, 80);
  }
  // Methods other than POST.
  httplib::Client cl = server_->client();
  auto r = cl.Get("/leaderboard");
  // The result is empty when no response arrived, so it has to be checked before it is
  // dereferenced.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->get_header_value("Allow"), "POST");
  EXPECT_EQ(json::parse(r->body)["status"], 0);
  r = cl.Put("/update_score", R"({"unique":"known","score":99})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  r = cl.Delete("/register");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  // A GET to an unknown path gives 404, not 405, so the 405 is kept for paths that exist.
  r = cl.Get("/elsewhere");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);

  // Nothing above was stored, and the server still answers.
  json m = board("known");
  // Comparing the whole table catches more than a changed score: a stored 99, a name replaced by
  // one of the refused ones, or an extra row for the stranger would all fail here.
  EXPECT_EQ(m["allvscomputer"], json::parse(R"([{"name":"Known","vscomputer":"5"}])"));
  EXPECT_EQ(m["allvsmulti"], json::parse(R"([{"name":"Known","vsmulti":"2"}])"));
  EXPECT_EQ(board("stranger")["myrankvscomputer"], json::array());
}

// Runs every Endpoints test once per backend and puts the backend's name in the test name.
// GoogleTest allows only letters, digits and underscores there, which limits what backends() may
// return.
INSTANTIATE_TEST_SUITE_P(Backends, Endpoints, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
