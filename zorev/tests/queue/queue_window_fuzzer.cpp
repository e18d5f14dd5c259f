// A window answer, whose items are read in both forms and then walked through. The answer's own "steps" text
// chooses the walk.

#include <cstdlib>

#include "zorev/common/log.h"
#include "zorev/queue/queue_server_api.h"

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = parseWindowAnswer(text);
  if (!answer) return 0;
  // The dereference relies on the text having passed parseWindowAnswer() above, which leaves no
  // invalid JSON at this point.
  const Json json = *Json::parse(text);
  for (const QueueItem& item : parseQueueItems(json["items"], QueueItem::Form::kApp)) makeMediaInfo(item);

  QueueWindow window({.repeat_mode = repeatModeFromText(json["mode"].asString())},
                     QueueItem(json["current"], QueueItem::Form::kApp));
  window.storeQueueItems(answer->items, answer->includes_head, answer->includes_tail);
  for (const char step : json["steps"].asString()) {
    // Any other character selects the item whose id is that single character. The steps "+a?" go
    // to the next item, select "a" and then look ahead.
    const auto result = step == '+'   ? window.next()
                        : step == '-' ? window.previous()
                        : step == '?' ? window.getNext()
                                      : window.select({step});
    if (result.item) makeMediaInfo(*result.item);
    // The items on both sides of the current one can never outnumber those stored, even after
    // removals. Aborting turns a broken count into a crash that the fuzzer records.
    if (window.beforeSize() + window.afterSize() > answer->items.size()) std::abort();
  }
  window.dump("items");
  return 0;
}
