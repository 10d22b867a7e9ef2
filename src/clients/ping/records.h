// The ping service's request and response.
#pragma once

#include <string>
#include <tuple>

#include "wire/field.h"
#include "wire/value.h"

namespace qx::ping {

// The program sets only WarehouseID; the service looks the rest up.
struct PingInput {
  std::string WarehouseID;
  std::string Kind;
  wire::JsonValue Settings;

  static constexpr auto wireFields();  // in fields.h
};

struct PingOutput {
  bool OK = false;
  std::string Error;          // technical reason
  std::string CustomerError;  // reason worded for the customer

  static constexpr auto wireFields();  // in fields.h
};

}  // namespace qx::ping
