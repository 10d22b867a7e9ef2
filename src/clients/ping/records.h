// The ping service's request and response.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "wire/field.h"

namespace qx::ping {

// The program sets only WarehouseID; the service looks the rest up.
struct PingInput {
  std::string WarehouseID;
  std::string Kind;
  nlohmann::json Settings;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("warehouseID", &PingInput::WarehouseID, kOmitEmpty),
                           field("kind", &PingInput::Kind, kOmitEmpty),
                           field("settings", &PingInput::Settings, kOmitEmpty));
  }
};

struct PingOutput {
  bool OK = false;
  std::string Error;          // technical reason
  std::string CustomerError;  // reason worded for the customer

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("ok", &PingOutput::OK), field("error", &PingOutput::Error, kOmitEmpty),
                           field("customerError", &PingOutput::CustomerError, kOmitEmpty));
  }
};

}  // namespace qx::ping
