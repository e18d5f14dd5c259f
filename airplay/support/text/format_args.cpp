#include "airplay/support/text/format_args.h"

#include <cstring>

#include "utility/overloaded.h"

namespace airplay {

FormatArg FormatArgs::Take() {
  if (left_ == 0) return {};
  --left_;
  return *next_++;
}

std::optional<ByteView> FormatArgs::TakeBytes(size_t* claimedLength) {
  const FormatArg first = Take();
  if (const auto* bytes = first.As<ByteView>()) return *bytes;
  const auto length = static_cast<size_t>(Take().Integer());
  if (claimedLength) *claimedLength = length;
  if (length != SIZE_MAX) return first.Memory(length);
  const auto text = first.Text();
  return text ? std::optional(AsBytes(*text)) : std::nullopt;
}

int64_t FormatArg::Integer() const { return As<int64_t>() ? *As<int64_t>() : 0; }
double FormatArg::Double() const { return As<double>() ? *As<double>() : static_cast<double>(Integer()); }

const void* FormatArg::Pointer() const {
  return std::visit(orvik::Overloaded{
                        []<typename T>(T* pointer) -> const void* { return pointer; },
                        [](ByteView bytes) -> const void* { return bytes.data(); },
                        [](CountTarget target) -> const void* { return target.address; },
                        [](auto) -> const void* { return nullptr; },
                    },
                    value_);
}

std::optional<std::string_view> FormatArg::Text(size_t limit) const {
  if (const auto* bytes = As<ByteView>()) {
    const std::string_view text = AsText(*bytes).substr(0, limit);
    return text.substr(0, text.find('\0'));
  }
  const auto* text = static_cast<const char*>(Pointer());
  if (!text) return std::nullopt;
  return limit == std::string_view::npos ? std::string_view(text)
                                         : std::string_view(text, strnlen(text, limit));
}

std::optional<ByteView> FormatArg::Memory(size_t size) const {
  if (!Pointer() || (As<ByteView>() && As<ByteView>()->size() < size)) return std::nullopt;
  return ByteView(static_cast<const uint8_t*>(Pointer()), size);
}

std::optional<Value> FormatArg::Object() const {
  if (As<ByteView>()) return AsText(*As<ByteView>());
  if (!Pointer()) return std::nullopt;
  if (As<const char*>()) return *Text();
  if (As<const Value*>() || As<Value*>()) return *static_cast<const Value*>(Pointer());
  if (const auto* dictionary = As<const Dictionary*>()) return **dictionary;
  if (const auto* array = As<const Array*>()) return **array;
  return std::nullopt;
}

}  // namespace airplay
