#pragma once

// Texts that many holders keep alike, such as the latest value of a state variable that every subscriber
// waits to be told, or the event that tells it to many at once: a text that is already held is shared, not
// copied, so each distinct text is kept once. Belongs to one thread; a text may outlive this.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvik::upnp {

class SharedTexts {
 public:
  using Text = std::shared_ptr<const std::string>;

  SharedTexts();

  // The held text equal to `text`, or `text` itself, held from now on.
  Text Share(std::string text);
  // The held text equal to `text`; none when nothing holds one.
  Text Find(std::string_view text) const;
  // How many distinct texts are held, and their bytes.
  size_t size() const { return index_->texts.size(); }
  uint64_t bytes() const { return index_->bytes; }

 private:
  // Each text's entry goes with the last holder of the text, which may come after this has gone.
  struct Index {
    std::unordered_map<std::string_view, std::weak_ptr<const std::string>> texts;
    uint64_t bytes = 0;
  };
  std::shared_ptr<Index> index_;
};

}  // namespace orvik::upnp
