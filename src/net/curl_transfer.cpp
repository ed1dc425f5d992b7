/*
 * Connects a curl transfer to the caller's buffer and give-up check. Both callbacks end the
 * transfer through their return value and leave the cause in their state object, where the code
 * that ran the transfer can find it.
 */
#include "net/curl_transfer.hpp"

namespace deziv {

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto& body = *static_cast<CollectedBody*>(target);
  // Subtracting avoids the overflow a sum could have near the largest limit; with limit 10 and 8
  // bytes held, a piece of 3 is refused whole.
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

void collect_answer(CURL* curl, CollectedBody& body, GiveUpState& give_up) {
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (*give_up.check) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_give_up);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &give_up);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
}

// curl keeps only the pointer, so `data` must stay valid until the transfer ends.
void set_post_body(CURL* curl, const void* data, std::size_t size) {
  // Without any fields curl would read the body from standard input.
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, size == 0 ? static_cast<const void*>("") : data);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
}

}  // namespace deziv
