#pragma once
// Whether a close of the window waits for the page or ends the program at once. The page is
// handed each close so it can write the open note first; a page that stopped answering must not
// keep the window open for good, but a page that is only slow, or took an earlier close and kept
// the window open (a failed write), is waited for.
#include <cstdint>
#include <deque>

namespace korvel::shell {

class CloseRule {
 public:
  // `patience_us`: how long a close handed to the page may stay unanswered before a later close
  // gives up on the page.
  explicit CloseRule(std::int64_t patience_us) : patience_us_(patience_us) {}

  // A close of the window at `now_us` (monotonic). Its ticket when it is to be handed to the
  // page, which answers it through answered(); 0 when the page has left the oldest close still
  // unanswered for longer than the patience and the window is to close without it (a close
  // after that starts afresh).
  std::uint64_t on_close(std::int64_t now_us);
  // The page took the close of `ticket` (and so every close handed before it).
  void answered(std::uint64_t ticket);
  // A new document, or none: no close handed before is waited for any more.
  void reset() { unanswered_.clear(); }

 private:
  struct Asked {
    std::uint64_t ticket;
    std::int64_t at_us;
  };
  std::int64_t patience_us_;
  std::uint64_t last_ticket_ = 0;
  // The closes handed to the page and not answered yet, oldest first.
  std::deque<Asked> unanswered_;
};

}  // namespace korvel::shell
