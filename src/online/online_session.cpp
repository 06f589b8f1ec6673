/*
 * Connects the online client to the player's identity and drives it. ensure() finds or makes the
 * session object, then fresh_client() builds the client from the settings. Until that call
 * update() has nothing to tick.
 */
#include "online/online_session.h"

#include "online/private_services.h"
#include "shell/game_manager.h"

eng::Ref<Online_session> Online_session::instance;
std::string Online_session::pending_room;

Online_session& Online_session::ensure(eng::Engine& e) {
  if (Online_session* s = instance.get()) return *s;
  return *e.create("Online_session")->add<Online_session>();
}

void Online_session::awake() {
  if (eng::register_instance(instance, this)) object()->keep_across_loads();
}

void Online_session::update() {
  if (client_) client_->tick();
}

online::OnlineClient& Online_session::fresh_client() {
  client_.reset();
  online::Identity id;
  eng::Engine* e = &engine();
  // These are callbacks, not copies, so a changed id, name or token is seen the next time one is
  // called.
  id.unique = [] { return Game_Manager::unique_no; };
  id.name = [] { return Game_Manager::my_name; };
  id.token = [e] { return Private_services::token(e->store()); };
  // With no live Private_services, done still runs, with false.
  id.reregister = [](std::function<void(bool)> done) {
    if (Private_services* ps = Private_services::instance.get())
      ps->reregister(std::move(done));
    else
      done(false);
  };
  online::ClientOptions o;
  o.base = engine().settings().online_url;
  client_ = std::make_unique<online::OnlineClient>(engine().http(), std::move(id), std::move(o));
  return *client_;
}

std::string Online_session::room_link(eng::Engine& e, const std::string& code) {
  // Trailing slashes are dropped: "site//" with code AB gives "site/?room=AB".
  std::string site = e.settings().site_url;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + "/?room=" + code;
}
