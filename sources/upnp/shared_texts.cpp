/*
 * Finds equal texts through an index of weak pointers, whose keys view the characters of the texts
 * themselves. The last holder's release runs a deleter that takes the text out of the index.
 */
#include "sources/upnp/shared_texts.h"

namespace orvik::upnp {

SharedTexts::SharedTexts() : index_(std::make_shared<Index>()) {}

SharedTexts::Text SharedTexts::Find(std::string_view text) const {
  const auto found = index_->texts.find(text);
  return found == index_->texts.end() ? nullptr : found->second.lock();
}

SharedTexts::Text SharedTexts::Share(std::string text) {
  if (Text held = Find(text)) return held;
  auto owned = std::make_unique<const std::string>(std::move(text));
  const std::string_view key = *owned;
  Text shared(owned.release(), [index = index_](const std::string* gone) {
    // The entry must go before the text is freed, as its key points into it.
    index->texts.erase(*gone);
    index->bytes -= gone->size();
    std::default_delete<const std::string>()(gone);
  });
  index_->texts.emplace(key, shared);
  index_->bytes += key.size();
  return shared;
}

}  // namespace orvik::upnp
