/*
 * Asks the service, when the menu starts, about the match id kept in the store, and opens the
 * panel only if that match can still be played. start() sends the question, answered() judges the
 * reply, and forget() drops the id together with the client. The stored id carries the offer from
 * one start to the next: close() keeps it, while on_leave() and forget() empty it.
 */
#include "shell/online_rejoin.h"

#include "match/online_feed.h"
#include "online/online_session.h"
#include "shell/audio_manager.h"

eng::Ref<Online_rejoin> Online_rejoin::instance;

namespace {
using online::OnlineClient;
void click() {
  if (auto* a = audio_manager::instance.get()) a->click.play();
}
}  // namespace

void Online_rejoin::awake() { eng::register_instance(instance, this); }

void Online_rejoin::start() {
  const std::string id = engine().store().get_string(match::kOnlineMatchKey);
  if (id.empty()) return;
  Online_session& s = Online_session::ensure(engine());
  OnlineClient* c = s.client();
  // A match this session already plays or searches (the menu came back) is not asked about.
  if (c && c->stage() != OnlineClient::Stage::Idle && c->stage() != OnlineClient::Stage::Done) return;
  if (!c) c = &s.fresh_client();
  eng::Ref<Online_rejoin> self(this);
  c->on_entered = [self] {
    if (Online_rejoin* me = self.get()) me->answered();
  };
  c->on_refused = [self](const online::Refusal& r) {
    Online_rejoin* me = self.get();
    if (!me) return;
    me->asking_ = false;
    // Only the service's word that the match is not ours to play forgets it;
    // a lost line asks again at the next start.
    if (r.code == "unknown_match" || r.code == "not_yours" || r.code == "left") me->forget();
  };
  asking_ = c->rejoin(id);
}

void Online_rejoin::answered() {
  asking_ = false;
  OnlineClient* c = Online_session::instance.get() ? Online_session::instance->client() : nullptr;
  if (!c) return;
  // Being let in is not enough: the match must be running, we must hold a seat (0 or higher), and
  // the player in that seat must not be marked as having left.
  bool mine = c->stage() == OnlineClient::Stage::Playing && c->seat() >= 0;
  for (const online::Player& p : c->players())
    if (p.seat == c->seat() && p.left) mine = false;
  if (!mine) {
    forget();
    return;
  }
  if (panel) engine().tween(panel, eng::TweenProp::Scale, {1, 1, 1}, 0.25);
  is_open = true;
}

void Online_rejoin::forget() {
  engine().store().set_string(match::kOnlineMatchKey, "");
  if (Online_session* s = Online_session::instance.get()) s->drop_client();
}

void Online_rejoin::on_rejoin() {
  click();
  is_open = false;
  // The client is kept as it is, already in the match, for the scene that loads now. The stored id
  // stays too.
  engine().load_scene(Online_session::kMatchScene);
}

void Online_rejoin::on_leave() {
  click();
  if (Online_session* s = Online_session::instance.get())
    if (OnlineClient* c = s->client()) c->leave();
  engine().store().set_string(match::kOnlineMatchKey, "");
  close();
}

void Online_rejoin::close() {
  if (panel) engine().tween(panel, eng::TweenProp::Scale, {0, 0, 0}, 0.25);
  is_open = false;
}
