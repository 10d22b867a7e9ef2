/*
 * Keeps a JSON value behind a unique pointer that stays empty for null, so each copy clones the
 * pointed-to value, moves just hand the pointer over, and reads of an unset value through the
 * const forms all return one static null.
 */
#include "wire/value.h"

#include <nlohmann/json.hpp>

namespace qx::wire {

JsonValue::JsonValue() noexcept = default;
JsonValue::JsonValue(const nlohmann::json& v) : v_(v.is_null() ? nullptr : std::make_unique<nlohmann::json>(v)) {}
JsonValue::JsonValue(nlohmann::json&& v)
    : v_(v.is_null() ? nullptr : std::make_unique<nlohmann::json>(std::move(v))) {}
JsonValue::JsonValue(std::initializer_list<nlohmann::detail::json_ref<nlohmann::json>> init)
    : JsonValue(nlohmann::json(init)) {}
JsonValue::JsonValue(const JsonValue& other)
    : v_(other.v_ ? std::make_unique<nlohmann::json>(*other.v_) : nullptr) {}
JsonValue::JsonValue(JsonValue&& other) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) v_ = other.v_ ? std::make_unique<nlohmann::json>(*other.v_) : nullptr;
  return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;
JsonValue::~JsonValue() = default;

const nlohmann::json& JsonValue::get() const {
  static const nlohmann::json null;
  return v_ ? *v_ : null;
}

// Allocating on demand lets a caller write through the reference; afterwards v_ is set but may
// still hold null, which is why isNull also checks is_null.
nlohmann::json& JsonValue::get() {
  if (!v_) v_ = std::make_unique<nlohmann::json>();
  return *v_;
}

bool JsonValue::isNull() const { return !v_ || v_->is_null(); }

std::string JsonValue::dump() const { return get().dump(); }

}  // namespace qx::wire
