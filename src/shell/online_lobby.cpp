/*
 * Runs the lobby screen on top of the OnlineClient held by Online_session. Button handlers send
 * requests to the client, its callbacks switch between the choosing and the waiting view, and
 * update() redraws the waiting view from the client's current state. The client is fetched through
 * client() at each use and may be null. entering_ marks a request whose answer is still out and
 * blocks another one; on_entered, on_refused or leaving resets it.
 */
#include "shell/online_lobby.h"

#include "online/online_session.h"
#include "shell/audio_manager.h"
#include "shell/button_handler.h"
#include "shell/main_menu.h"

eng::Ref<Online_lobby> Online_lobby::instance;

namespace {

using online::OnlineClient;

void click() {
  if (auto* a = audio_manager::instance.get()) a->clickPlay();
}

// A null object or one without a UI element is skipped, so callers need not check what the scene
// has set. Only a changed text is written, because update() sets the same labels again and again.
void set_text(eng::Object* o, const std::string& t) {
  if (o && o->ui && o->ui->text != t) o->ui->text = t;
}

void set_on(eng::Object* o, bool on) {
  if (o && o->active_self() != on) o->set_active(on);
}

// The service's words for people, with its first letter raised.
std::string refusal_text(const online::Refusal& r) {
  if (r.code == "network") return "Could not reach the server. Check the connection and try again.";
  if (r.code == "unknown_room") return "No open room has that code. Check it and try again.";
  if (r.code == "room_full") return "That room is full.";
  // Other codes show the service's own error text, or the bare code when that text is empty:
  // "match is over" becomes "Match is over." Only a plain a to z is raised, so a first letter
  // outside ASCII stays as it came.
  std::string t = r.error.empty() ? r.code : r.error;
  if (!t.empty() && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
  if (!t.empty() && t.back() != '.') t += '.';
  return t;
}

}  // namespace

// Other characters are dropped and letters past the sixth are ignored: "ab-12 cd9" gives "ab12cd".
// Case is kept, and a short result comes back as it is, so on_join() checks the length itself.
std::string Online_lobby::clean_code(const std::string& typed) {
  std::string out;
  for (char c : typed)
    if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) && out.size() < kCodeLetters)
      out += c;
  return out;
}

void Online_lobby::awake() { eng::register_instance(instance, this); }

online::OnlineClient* Online_lobby::client() {
  Online_session* s = Online_session::instance.get();
  return s ? s->client() : nullptr;
}

void Online_lobby::start() {
  Online_session& s = Online_session::ensure(engine());
  // A client that already exists is kept, since it may be sitting in a room or searching; the
  // stage test below then reopens the waiting view.
  if (!s.has_client()) s.fresh_client();
  listen();
  if (code_input && code_input->ui) {
    eng::UiElement* u = code_input->ui.get();
    // The field is written only when cleaning changed something. The caret then goes to the end
    // and the selection is dropped, as both could otherwise point past the shortened text.
    u->on_change = [u](const std::string&) {
      const std::string cleaned = clean_code(u->value.value_or(""));
      if (cleaned != u->value.value_or("")) {
        u->value = cleaned;
        u->caret = cleaned.size();
        u->all_selected = false;
      }
    };
  }
  OnlineClient* c = client();
  const bool in_lobby = c && (c->stage() == OnlineClient::Stage::Lobby || c->stage() == OnlineClient::Stage::Finding);
  show(in_lobby ? View::Waiting : View::Choose);
  say("", false);
  // A room code the app was started with: joined as soon as the lobby opens.
  if (!Online_session::pending_room.empty() && !in_lobby) {
    // The code is cleared before the attempt, so it is tried once and does not join again at a
    // later visit. It is put into the field first because on_join() reads it from there.
    const std::string code = clean_code(Online_session::pending_room);
    Online_session::pending_room.clear();
    if (code_input && code_input->ui) code_input->ui->value = code;
    on_join();
  }
}

// Takes over the client's callbacks, replacing those Online_rejoin may have set on the same
// client. They hold a Ref instead of a bare this and check it at each call, so an answer that
// comes after the lobby is gone does nothing.
void Online_lobby::listen() {
  OnlineClient* c = client();
  if (!c) return;
  eng::Ref<Online_lobby> self(this);
  c->on_refused = [self](const online::Refusal& r) {
    Online_lobby* me = self.get();
    if (!me) return;
    me->entering_ = false;
    // A refusal sends the player back to choosing only when the client has fallen to Idle, with
    // nothing left to wait for. "too_few" leaves the view alone and just shows its message.
    if (me->view == View::Waiting && r.code != "too_few") {
      OnlineClient* cl = me->client();
      if (cl && (cl->stage() == OnlineClient::Stage::Idle)) me->show(View::Choose);
    }
    me->say(refusal_text(r), true);
  };
  c->on_bad_answer = [self](const std::string& why) {
    if (Online_lobby* me = self.get()) me->engine().log("online: bad answer: " + why);
  };
  c->on_entered = [self] {
    Online_lobby* me = self.get();
    if (!me) return;
    me->entering_ = false;
    me->say("", false);
    me->show(View::Waiting);
  };
  c->on_left = [self] {
    Online_lobby* me = self.get();
    if (!me) return;
    me->show(View::Choose);
  };
  c->on_link = {};
  c->on_event = [self](const online::Event& e) {
    Online_lobby* me = self.get();
    if (!me) return;
    // Only these two events need action here: joins and departures show up by themselves, as
    // update() reads the player list from the client.
    if (e.as<online::Started>()) {
      me->hand_over();
    } else if (e.as<online::Closed>()) {
      me->show(View::Choose);
      me->say("The room was closed.", true);
    }
  };
}

// When there is no match scene to load, the lobby stays open and says that the match has started;
// update() keeps that text while the stage is Playing.
void Online_lobby::hand_over() {
  if (eng::scene_exists(Online_session::kMatchScene)) {
    engine().load_scene(Online_session::kMatchScene);
    return;
  }
  set_text(status_text, kStartedText);
}

void Online_lobby::show(View v) {
  view = v;
  set_on(choose_view, v == View::Choose);
  set_on(wait_view, v == View::Waiting);
}

void Online_lobby::say(const std::string& text, bool error) {
  set_text(message, text);
  if (message && message->ui)
    message->ui->text_color = error ? eng::Color{0.86f, 0.22f, 0.2f, 1} : eng::Color{0.35f, 0.38f, 0.46f, 1};
}

void Online_lobby::on_quick(int seats) {
  click();
  OnlineClient* c = client();
  if (!c || entering_) return;
  // The flags change only if the client took the request; otherwise the choosing view stays
  // usable. The waiting view opens before the service has answered.
  if (c->quick(seats)) entering_ = true, room_wanted_ = false, show(View::Waiting);
}

void Online_lobby::on_create() {
  click();
  OnlineClient* c = client();
  if (!c || entering_) return;
  if (c->create_room()) entering_ = true, room_wanted_ = true, show(View::Waiting);
}

void Online_lobby::on_join() {
  click();
  OnlineClient* c = client();
  if (!c || entering_ || !code_input || !code_input->ui) return;
  const std::string code = clean_code(code_input->ui->value.value_or(""));
  if (code.size() != kCodeLetters) {
    say("A room code has six letters and digits.", true);
    return;
  }
  // Unlike the other two ways in, this stays on the choosing view until on_entered, so that a
  // wrong code can be corrected in the field.
  if (c->join_room(code)) entering_ = true, room_wanted_ = true, say("", false);
}

void Online_lobby::on_start() {
  click();
  if (OnlineClient* c = client()) c->start_room();
}

void Online_lobby::on_leave() {
  click();
  OnlineClient* c = client();
  // on_left does not reset entering_, so it must happen here: left true, it would make on_quick(),
  // on_create() and on_join() return early.
  if (c && c->leave()) {
    // Gone from the screen at once; the service hears of it in the background.
    entering_ = false;
    show(View::Choose);
  }
}

void Online_lobby::on_share() {
  click();
  OnlineClient* c = client();
  if (!c || c->code().empty()) return;
  Main_menu::ShareImage("", Main_menu::kShareSubject, Main_menu::kShareTitle,
                        kShareMessage + c->code() + "\n" + Online_session::room_link(engine(), c->code()));
}

void Online_lobby::on_home() {
  OnlineClient* c = client();
  // The stage, not the view, decides whether there is something to leave; Idle and Done have
  // nothing.
  if (c && c->stage() != OnlineClient::Stage::Idle && c->stage() != OnlineClient::Stage::Done) c->leave();
  Button_Handler::go_to_home_static(engine());
}

void Online_lobby::on_back() {
  if (view == View::Waiting)
    on_leave();
  else
    on_home();
}

void Online_lobby::update() {
  OnlineClient* c = client();
  if (!c || view != View::Waiting) return;
  // Until the client knows its kind, the button last used decides between the room and the quick
  // match wording.
  const bool room = c->kind().empty() ? room_wanted_ : c->kind() == "room";
  // A capacity of 0 means it is not known yet, and four seats are drawn meanwhile.
  const int seats = c->capacity() > 0 ? c->capacity() : 4;
  const auto& ps = c->players();
  set_text(wait_title, room ? "Private Room" : c->capacity() == 2 ? "Quick Match: 2 Players"
                                             : c->capacity() == 4 ? "Quick Match: 4 Players"
                                                                  : "Finding a match");
  const bool code_shown = room && !c->code().empty();
  set_on(code_box, code_shown);
  if (seats_group && seats_group->ui) seats_group->ui->offset.y = code_shown ? 0 : kSeatsRise;
  set_text(code_text, c->code());
  set_text(count_text, std::to_string(ps.size()) + "/" + std::to_string(seats));
  for (size_t i = 0; i < slot_names.size(); ++i) {
    const bool shown = static_cast<int>(i) < seats;
    // Rows follow the order of the player list. With one player and two seats, row 0 shows the
    // name, row 1 "Waiting..." and rows 2 and 3 are hidden.
    const online::Player* p = i < ps.size() ? &ps[i] : nullptr;
    set_on(slot_names[i], shown);
    set_on(slot_marks[i], shown);
    std::string name = p ? p->name : "Waiting...";
    if (p && p->slot == c->slot() && c->stage() != OnlineClient::Stage::Playing) name += " (you)";
    set_text(slot_names[i], name);
    if (slot_names[i] && slot_names[i]->ui)
      slot_names[i]->ui->text_color = p ? eng::Color{0.16f, 0.18f, 0.26f, 1} : eng::Color{0.55f, 0.58f, 0.66f, 1};
    if (slot_marks[i] && slot_marks[i]->ui) {
      static const char* four[] = {"yellow", "green", "red", "blue"};
      static const char* two[] = {"yellow", "red"};
      // Two seats use yellow and red, four use all the colours in order. The remainder keeps the
      // index inside the shorter table, since the loop also dresses the hidden rows 2 and 3.
      const std::string img = std::string("piece_body_") + (seats == 2 ? two[i % 2] : four[i]);
      if (slot_marks[i]->ui->image != img) slot_marks[i]->ui->image = img;
      slot_marks[i]->ui->color.a = p ? 1.0f : 0.3f;
    }
  }
  const bool can_start = room && c->is_creator() && c->stage() == OnlineClient::Stage::Lobby;
  set_on(start_btn, can_start);
  // Leave sits in the middle on its own and moves aside when Start is shown. Start is visible to a
  // lone creator but enabled only from two players.
  if (leave_btn && leave_btn->ui) leave_btn->ui->offset.x = can_start ? 200 : 0;
  if (start_btn && start_btn->ui) start_btn->ui->enabled = ps.size() >= 2;
  // The first condition that holds wins, so a lost link hides every other state, even a started
  // match. A creator alone is told to share the code, and from the second player on to tap Start.
  std::string status;
  if (c->link() == OnlineClient::Link::Lost)
    status = kLostText;
  else if (c->stage() == OnlineClient::Stage::Playing)
    status = kStartedText;
  else if (c->stage() == OnlineClient::Stage::Finding)
    status = "Connecting...";
  else if (room && c->is_creator())
    status = ps.size() >= 2 ? "Tap Start when everyone is in." : "Share the code with your friends.";
  else if (room)
    status = "Waiting for the host to start.";
  else
    status = "Finding players... Empty seats go to the computer after a short wait.";
  set_text(status_text, status);
  // The spinner also turns for a private room until its code has arrived.
  set_on(spinner, !code_shown && c->stage() != OnlineClient::Stage::Playing);
}
