#include "close_rule.hpp"

namespace korvel::shell {

std::uint64_t CloseRule::on_close(std::int64_t now_us) {
  // Measured from the oldest close the page has not taken: pressing close again and again on a
  // page that hangs must not put the end off for ever.
  if (!unanswered_.empty() && now_us - unanswered_.front().at_us > patience_us_) {
    // The window closes without the page; nothing handed before is waited for any more.
    unanswered_.clear();
    return 0;
  }
  unanswered_.push_back(Asked{++last_ticket_, now_us});
  return last_ticket_;
}

void CloseRule::answered(std::uint64_t ticket) {
  while (!unanswered_.empty() && unanswered_.front().ticket <= ticket) unanswered_.pop_front();
}

}  // namespace korvel::shell
