/*
 * Answers the engine's device queries from the browser, reaching page JavaScript through EM_ASM.
 * The constructor settles the identifier from the store, and later reads use that copy. Links and
 * clipboard text are recorded in members before the page is asked to act on them.
 */
#include "platform/web/web_device.h"

#include <emscripten.h>

#include <random>

#ifndef LUDO_VERSION_CODE
#define LUDO_VERSION_CODE 1
#endif

namespace web {

namespace {
constexpr const char* kIdKey = "device_id";

// Accepts just the form make_id produces, 32 lowercase hex digits; an absent key reads as an empty
// string, fails the length test and so gets a new id.
bool valid(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string make_id() {
  std::random_device rd;  // the browser's crypto.getRandomValues
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  std::mt19937_64 g((static_cast<uint64_t>(rd()) << 32) ^ rd());
  const char* hex = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) s += hex[g() & 15];
  return s;
}
}  // namespace

WebDevice::WebDevice(eng::KeyValueStore& store) {
  id_ = store.get_string(kIdKey);
  if (!valid(id_)) {
    id_ = make_id();
    store.set_string(kIdKey, id_);
  }
}

int WebDevice::version_code() { return LUDO_VERSION_CODE; }

eng::Device::Reach WebDevice::reachability() {
  if (force_offline) return Reach::None;
  int online = EM_ASM_INT({ return (typeof navigator === 'undefined' || navigator.onLine !== false) ? 1 : 0; });
  return online ? Reach::Lan : Reach::None;
}

bool WebDevice::open_url(const std::string& url) {
  // Recorded before the scheme check, so refused links are listed too.
  opened_urls.push_back(url);
  // Only web links; anything else is refused here, as no tab could show it.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  return EM_ASM_INT(
             {
               window.open(UTF8ToString($0), '_blank', 'noopener');
               // With noopener the browser returns null even when it opened the tab.
               return 1;
             },
             url.c_str()) != 0;
}

void WebDevice::set_clipboard(const std::string& text) {
  clipboard = text;
  EM_ASM(
      {
        var text = UTF8ToString($0);
        if (Module.ludoShare) Module.ludoShare(text);
      },
      text.c_str());
}

}  // namespace web
