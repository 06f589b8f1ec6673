#include "online/online_client.h"

#include "net/http.h"

namespace online {

OnlineClient::OnlineClient(eng::HttpClient& http, Identity id, ClientOptions options)
    : http_(http), id_(std::move(id)), opt_(std::move(options)), alive_(std::make_shared<bool>(true)) {}
OnlineClient::~OnlineClient() = default;
bool OnlineClient::quick(int) { return false; }
bool OnlineClient::create_room() { return false; }
bool OnlineClient::join_room(const std::string&) { return false; }
bool OnlineClient::start_room() { return false; }
bool OnlineClient::leave() { return false; }
bool OnlineClient::rejoin(const std::string&) { return false; }
bool OnlineClient::roll() { return false; }
bool OnlineClient::move(int) { return false; }
bool OnlineClient::back() { return false; }
void OnlineClient::tick() {}
int64_t OnlineClient::local_deadline_ms() const { return 0; }
double OnlineClient::seconds_left() const { return 0; }

}  // namespace online
