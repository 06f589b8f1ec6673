// The leaderboard scene's controller: three tabs (vs Computer, Multiplayer,
// Online) over the same 11 rows (ten ranked rows and the player's own),
// filled from what the last fetch left in the shared game state. It never
// fetches anything itself.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

class leaderboard : public eng::Behaviour {
 public:
  // A tab's look: the picture that overrides its button's own, with the tint
  // and caption colour that go with it.
  struct Look {
    std::string image;
    eng::Color color{1, 1, 1, 1};
    eng::Color text_color{1, 1, 1, 1};
  };

  static constexpr int kRows = 10;  // ranked rows; cell kRows is the own row

  // Set in the scene.
  eng::Object* vs_comp = nullptr;
  eng::Object* vs_multi = nullptr;
  std::vector<Look> vs_comp_sprites;   // 0 selected, 1 not selected
  std::vector<Look> vs_multi_sprites;  // 0 selected, 1 not selected
  eng::Object* online = nullptr;       // optional: the online rating's tab
  std::vector<Look> online_sprites;    // 0 selected, 1 not selected
  // Optional, shown on the Online tab only: wins and matches a row, their
  // column's heading, and the score column's heading ("Score"/"Rating").
  std::vector<eng::Object*> details;
  eng::Object* detail_head = nullptr;
  eng::Object* score_head = nullptr;
  float online_name_width = 0;  // the names' width on the Online tab (0: unchanged)
  std::vector<eng::Object*> ranks;     // 11 text cells each
  std::vector<eng::Object*> names;
  std::vector<eng::Object*> scores;
  // Decoration of a ranked row (a medal, say): shown only while the row has
  // an entry. Optional; index i belongs to row i.
  std::vector<eng::Object*> row_marks;
  // Optional: shown while the table on screen has no entries at all.
  eng::Object* empty_note = nullptr;

  void awake() override;
  void start() override;  // removes the banner, opens on the multiplayer tab

  void show_vs_comp();
  void show_vs_multi();
  void show_online();

 private:
  void fill(const std::vector<std::string>& list_names, const std::vector<std::string>& list_scores,
            const std::string& my_rank, const std::string& my_score, const std::vector<std::string>& list_details = {},
            const std::string& my_detail = "");
  void select(int tab);  // 0 vs computer, 1 multiplayer, 2 online
  void look(eng::Object* button, const std::vector<Look>& looks, size_t which);
  std::vector<float> name_widths_;  // the names' own widths
};
