#include "net/curl_transfer.hpp"

namespace deziv {

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<CollectedBody*>(target);
  if (size * count > body.limit - body.text.size()) {
    body.over_limit = true;
    return 0;  // ends the transfer
  }
  body.text.append(data, size * count);
  return size * count;
}

int check_give_up(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* state = static_cast<GiveUpState*>(target);
  state->reason = (*state->check)();
  return state->reason ? 1 : 0;
}

}  // namespace deziv
