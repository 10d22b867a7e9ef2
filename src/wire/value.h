// A free-form JSON member of a record ("map text to any" and the like), kept
// exactly as read and written back unchanged. Record headers hold it instead
// of nlohmann::json itself so that the files that include them (the commands,
// the data layer) do not compile the JSON library: only the code that looks
// inside the value includes <nlohmann/json.hpp> and reaches it through * and
// -> or the conversions below. A value never set is JSON null.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

// The element type of a braced JSON value ({{"key", 1}}), declared as the
// JSON library declares it, so that a member can be set from one as before.
NLOHMANN_JSON_NAMESPACE_BEGIN
namespace detail {
template <typename>
class json_ref;
}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END

namespace qx::wire {

class JsonValue {
 public:
  JsonValue() noexcept;
  JsonValue(const nlohmann::json& v);  // NOLINT(google-explicit-constructor): a record member set from a value
  JsonValue(nlohmann::json&& v);       // NOLINT(google-explicit-constructor)
  // A braced value, read as nlohmann::json reads one.
  JsonValue(std::initializer_list<nlohmann::detail::json_ref<nlohmann::json>> init);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // The value; a null value read through the const forms is a shared null.
  const nlohmann::json& get() const;
  nlohmann::json& get();
  const nlohmann::json& operator*() const { return get(); }
  nlohmann::json& operator*() { return get(); }
  const nlohmann::json* operator->() const { return &get(); }
  nlohmann::json* operator->() { return &get(); }
  operator const nlohmann::json&() const { return get(); }  // NOLINT(google-explicit-constructor)
  operator nlohmann::json&() { return get(); }              // NOLINT(google-explicit-constructor)

  bool isNull() const;
  // The value's compact text, as nlohmann::json::dump gives it.
  std::string dump() const;

 private:
  std::unique_ptr<nlohmann::json> v_;  // none: null
};

}  // namespace qx::wire
