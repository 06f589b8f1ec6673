// Granted tokens remembered: never a token the store would refuse, except a
// removed device's for the trusted while, and never past a new token.
#include <gtest/gtest.h>

#include "online/token_cache.h"
#include "online/tokens.h"
#include "server_harness.h"
#include "sqlite_storage.h"
#include "tokens.h"

namespace on = ludo_server::online;
using ludo_server::Access;

TEST(OnlineTokenCache, TrustsAGrantForAWhileAndNoneFromBeforeAForget) {
  on::TokenCache c(2, 1000);
  c.remember("p", "h1", 0, c.generation());
  EXPECT_TRUE(c.known("p", "h1", 999));
  EXPECT_FALSE(c.known("p", "h2", 999));
  EXPECT_FALSE(c.known("p", "h1", 1000));  // trusted no longer: asked of the store again
  // A grant read before a forget may be of the old token: not remembered.
  const uint64_t before = c.generation();
  c.forget("q");
  c.remember("p", "h1", 0, before);
  EXPECT_FALSE(c.known("p", "h1", 1));
  // Full: emptied rather than grown.
  c.remember("a", "x", 0, c.generation());
  c.remember("b", "y", 0, c.generation());
  c.remember("c", "z", 0, c.generation());
  EXPECT_FALSE(c.known("a", "x", 1));
  EXPECT_TRUE(c.known("c", "z", 1));
}

TEST(OnlineTokenCache, TheStoresAnswerIsKeptThroughARemovalAndANewToken) {
  server_test::TempDir dir;
  ludo_server::SqliteStorage accounts(dir.file("players.db"));
  on::StoreTokens tokens(accounts);
  const std::string t1 = ludo_server::tokens::make(), t2 = ludo_server::tokens::make();
  EXPECT_EQ(tokens.check("p", t1), Access::unknown_player);
  accounts.register_player("p", "P", ludo_server::TokenCheck{}, ludo_server::tokens::hash(t1));
  EXPECT_EQ(tokens.check("p", t1), Access::granted);  // from the store, then remembered
  EXPECT_EQ(tokens.check("p", t2), Access::wrong_token);
  EXPECT_EQ(tokens.check("p", t1), Access::granted);
  // Removed and registered afresh with another token: the old one is refused at once.
  ASSERT_TRUE(accounts.remove_player("p"));
  accounts.register_player("p", "P", ludo_server::TokenCheck{}, ludo_server::tokens::hash(t2));
  tokens.forget("p");
  EXPECT_EQ(tokens.check("p", t1), Access::wrong_token);
  EXPECT_EQ(tokens.check("p", t2), Access::granted);
}
