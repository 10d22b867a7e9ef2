// The field tables of the ping records (records.h): the keys and flags the
// codecs (wire/codec.h) read and write them by. Only the files that encode or
// decode these records include this header, so the others (commands, the
// data layer) do not compile the tables.
#pragma once

#include <tuple>

#include "clients/ping/records.h"
#include "wire/codec.h"
#include "wire/field.h"

namespace qx::ping {

constexpr auto PingInput::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("warehouseID", &PingInput::WarehouseID, kOmitEmpty),
                         field("kind", &PingInput::Kind, kOmitEmpty),
                         field("settings", &PingInput::Settings, kOmitEmpty));
}

constexpr auto PingOutput::wireFields() {
  using namespace qx::wire;
  return std::make_tuple(field("ok", &PingOutput::OK), field("error", &PingOutput::Error, kOmitEmpty),
                         field("customerError", &PingOutput::CustomerError, kOmitEmpty));
}

}  // namespace qx::ping

// Every record above; their tables are built once, in client.cpp.
#define QX_WIRE_RECORDS_PING(X) \
  X(qx::ping::PingInput) \
  X(qx::ping::PingOutput)
QX_WIRE_RECORDS_PING(QX_WIRE_EXTERN_RECORD)
