// The shared game state: class-wide values that live for the whole process,
// and one registered object that survives scene loads and owns the back key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "match/online_feed.h"
#include "match/saved_match.h"
#include "rules/computer.h"

class Game_Manager : public eng::Behaviour {
 public:
  // Class-wide values.
  static eng::Ref<Game_Manager> instance;
  static int no_of_player;
  static std::string my_name;
  static std::string unique_no;
  static bool isConnected;
  static int vscomputer_banner;
  static int quite_inter;
  static int Main_menu_banner;
  static int online_banner;
  static int orvik_ads;
  // Emptied and refilled, never replaced: references to them stay valid.
  static std::vector<std::string>& list_comp_name;
  static std::vector<std::string>& list_comp_score;
  static std::vector<std::string>& list_multi_name;
  static std::vector<std::string>& list_multi_score;
  static std::string my_rank_vscomputer;
  static std::string my_score_vscomputer;
  static std::string my_rank_vsmulti;
  static std::string my_score_vsmulti;
  // The match against the computer chosen on the menu's panel: its level,
  // and the computer seats of a "Gameplay" match (0: people only).
  static rules::Level computer_level;
  static int computer_opponents;
  // The saved match the next match scene continues, when there is one.
  static std::optional<match::SavedMatch> resume;
  // The online match the next "online_match" scene takes over, and the
  // client that carries its seat's requests (it outlives the scene).
  static std::optional<match::OnlineStart> online_start;
  static match::SeatLink* online_link;

  // Per-object values.
  bool is_update_available = false;
  bool is_force_update_available = false;
  std::string player1_name, player2_name, player3_name, player4_name;
  std::string game_version;
  bool show_leaderboard = false;

  void awake() override;
  void update() override;  // the back key
  Stepping stepping() const override { return Stepping::OnInput; }

  static bool IsInternetAvailable();
};
