/*
 * Shows one of three score tables in a shared set of text cells. Each show method passes its table
 * to fill(), which rewrites the ranked rows and the player's own, then calls select(), which
 * restyles the tab buttons, toggles the online-only cells and adjusts the name widths. The data is
 * read from Game_Manager or online_board() at that moment, so a later change appears only when a
 * tab is shown again.
 */
#include "online/leaderboard.h"

#include "online/online_board.h"
#include "shell/admob_manager.h"
#include "shell/game_manager.h"

namespace {

void set_text(const std::vector<eng::Object*>& cells, size_t i, const std::string& t) {
  // Cell lists may be short or hold nulls; such cells are skipped.
  if (i < cells.size() && cells[i] && cells[i]->ui) cells[i]->ui->text = t;
}

const std::string& at(const std::vector<std::string>& v, size_t i) {
  // Static, because the caller receives a reference that must outlive this call.
  static const std::string empty;
  return i < v.size() ? v[i] : empty;
}

}  // namespace

void leaderboard::awake() {
  def("show_vs_comp", [this] { show_vs_comp(); });
  def("show_vs_multi", [this] { show_vs_multi(); });
  def("show_online", [this] { show_online(); });
}

void leaderboard::start() {
  if (Admob_Manager* ads = Admob_Manager::instance.get()) ads->remove_banner_main_menu();
  show_vs_multi();
}

void leaderboard::select(int tab) {
  look(vs_comp, vs_comp_sprites, tab == 0 ? 0 : 1);
  look(vs_multi, vs_multi_sprites, tab == 1 ? 0 : 1);
  look(online, online_sprites, tab == 2 ? 0 : 1);
  for (eng::Object* d : details)
    if (d) d->set_active(tab == 2);
  if (detail_head) detail_head->set_active(tab == 2);
  if (score_head && score_head->ui) score_head->ui->text = tab == 2 ? "Rating" : "Score";
  // The names give the record column its room, keeping their left edge.
  if (online_name_width <= 0) return;
  // Saved at the first select(), before a width is changed, as the other tabs restore from these.
  if (name_widths_.empty())
    for (eng::Object* n : names) name_widths_.push_back(n && n->ui ? n->ui->size.x : 0);
  for (size_t i = 0; i < names.size() && i < name_widths_.size(); ++i) {
    eng::Object* n = names[i];
    if (!n || !n->ui) continue;
    const float w = tab == 2 ? online_name_width : name_widths_[i];
    // The offset is treated as the cell's middle. With offset 100 and width 200 the left edge is
    // 0; a width of 120 moves the offset to 60, and going back to 200 returns it to 100.
    const float left = n->ui->offset.x - n->ui->size.x / 2;
    n->ui->size.x = w;
    n->ui->offset.x = left + w / 2;
  }
}

void leaderboard::show_vs_multi() {
  fill(Game_Manager::list_multi_name, Game_Manager::list_multi_score, Game_Manager::my_rank_vsmulti,
       Game_Manager::my_score_vsmulti);
  select(1);
}

void leaderboard::show_vs_comp() {
  fill(Game_Manager::list_comp_name, Game_Manager::list_comp_score, Game_Manager::my_rank_vscomputer,
       Game_Manager::my_score_vscomputer);
  select(0);
}

void leaderboard::show_online() {
  const online::OnlineBoard& b = online::online_board();
  std::vector<std::string> who, ratings, record;
  for (const online::BoardRow& r : b.top) {
    who.push_back(r.name);
    ratings.push_back(r.rating);
    record.push_back(r.wins + " / " + r.matches);
  }
  // Used when the board has no row for the player; the record is then passed as empty text, so no
  // lone slash shows.
  const online::BoardRow none;
  const online::BoardRow& me = b.mine ? *b.mine : none;
  fill(who, ratings, me.rank, me.rating, record, b.mine ? me.wins + " / " + me.matches : "");
  select(2);
}

void leaderboard::fill(const std::vector<std::string>& list_names, const std::vector<std::string>& list_scores,
                       const std::string& my_rank, const std::string& my_score,
                       const std::vector<std::string>& list_details, const std::string& my_detail) {
  // A short list leaves the rest of the ten rows blank rather than showing
  // the other tab's text.
  for (size_t i = 0; i < static_cast<size_t>(kRows); ++i) {
    // Either list is enough to count the row, so a name with no score still gets its rank and
    // mark.
    bool filled = i < list_names.size() || i < list_scores.size();
    set_text(ranks, i, filled ? std::to_string(i + 1) : "");
    set_text(names, i, at(list_names, i));
    set_text(scores, i, at(list_scores, i));
    set_text(details, i, at(list_details, i));
    if (i < row_marks.size() && row_marks[i]) row_marks[i]->set_active(filled);
  }
  if (empty_note) empty_note->set_active(list_names.empty() && list_scores.empty());
  size_t own = static_cast<size_t>(kRows);
  set_text(ranks, own, my_rank);
  set_text(names, own, "You");
  set_text(scores, own, my_score);
  set_text(details, own, my_detail);
}

void leaderboard::look(eng::Object* button, const std::vector<Look>& looks, size_t which) {
  // A look missing from the scene's list leaves the button as it was.
  if (!button || !button->ui || which >= looks.size()) return;
  const Look& l = looks[which];
  button->ui->image = l.image;
  button->ui->color = l.color;
  button->ui->text_color = l.text_color;
}
