#include "online/leaderboard.h"

#include "shell/admob_manager.h"
#include "shell/game_manager.h"

namespace {

void set_text(const std::vector<eng::Object*>& cells, size_t i, const std::string& t) {
  if (i < cells.size() && cells[i] && cells[i]->ui) cells[i]->ui->text = t;
}

const std::string& at(const std::vector<std::string>& v, size_t i) {
  static const std::string empty;
  return i < v.size() ? v[i] : empty;
}

}  // namespace

void leaderboard::awake() {
  def("show_vs_comp", [this] { show_vs_comp(); });
  def("show_vs_multi", [this] { show_vs_multi(); });
}

void leaderboard::start() {
  if (Admob_Manager* ads = Admob_Manager::instance.get()) ads->remove_banner_main_menu();
  show_vs_multi();
}

void leaderboard::show_vs_multi() {
  fill(Game_Manager::list_multi_name, Game_Manager::list_multi_score, Game_Manager::my_rank_vsmulti,
       Game_Manager::my_score_vsmulti);
  look(vs_comp, vs_comp_sprites, 1);
  look(vs_multi, vs_multi_sprites, 0);
}

void leaderboard::show_vs_comp() {
  fill(Game_Manager::list_comp_name, Game_Manager::list_comp_score, Game_Manager::my_rank_vscomputer,
       Game_Manager::my_score_vscomputer);
  look(vs_comp, vs_comp_sprites, 0);
  look(vs_multi, vs_multi_sprites, 1);
}

void leaderboard::fill(const std::vector<std::string>& list_names, const std::vector<std::string>& list_scores,
                       const std::string& my_rank, const std::string& my_score) {
  // A short list leaves the rest of the ten rows blank rather than showing
  // the other tab's text.
  for (size_t i = 0; i < static_cast<size_t>(kRows); ++i) {
    bool filled = i < list_names.size() || i < list_scores.size();
    set_text(ranks, i, filled ? std::to_string(i + 1) : "");
    set_text(names, i, at(list_names, i));
    set_text(scores, i, at(list_scores, i));
    if (i < row_marks.size() && row_marks[i]) row_marks[i]->set_active(filled);
  }
  if (empty_note) empty_note->set_active(list_names.empty() && list_scores.empty());
  size_t own = static_cast<size_t>(kRows);
  set_text(ranks, own, my_rank);
  set_text(names, own, "You");
  set_text(scores, own, my_score);
}

void leaderboard::look(eng::Object* button, const std::vector<Look>& looks, size_t which) {
  if (!button || !button->ui || which >= looks.size()) return;
  const Look& l = looks[which];
  button->ui->image = l.image;
  button->ui->color = l.color;
  button->ui->text_color = l.text_color;
}
