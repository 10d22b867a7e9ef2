// The usage-tracking wire records: one "track" event and the batch that
// carries events to the collection endpoint. Members are written in table
// order; the event's optional members are left out when empty.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/time.h"
#include "wire/field.h"

namespace qx::analytics {

// Name and version the client reports in every batch and in its user agent.
inline constexpr std::string_view kLibraryName = "tallyhub";
inline constexpr std::string_view kLibraryVersion = "3.0.0";

// One "track" event: who did what, when, with which properties.
struct Track {
  std::string Type;  // "track", filled when queued
  std::string MessageId;  // random UUID, filled when queued
  std::string AnonymousId;
  std::string UserId;
  std::string Event;
  Time Timestamp;  // the moment of queuing, filled when queued
  wire::Map<nlohmann::json> Context;
  wire::Map<nlohmann::json> Properties;
  wire::Map<nlohmann::json> Integrations;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using T = Track;
    return std::make_tuple(field("type", &T::Type, kOmitEmpty), field("messageId", &T::MessageId, kOmitEmpty),
                           field("anonymousId", &T::AnonymousId, kOmitEmpty),
                           field("userId", &T::UserId, kOmitEmpty), field("event", &T::Event),
                           field("timestamp", &T::Timestamp), field("context", &T::Context, kOmitEmpty),
                           field("properties", &T::Properties, kOmitEmpty),
                           field("integrations", &T::Integrations, kOmitEmpty));
  }
};

// The checks an event must pass before it is queued: an event name, and a
// user or anonymous ID. The error names the field as
// analytics.Track.UserId: invalid field value: "".
Result<void> validate(const Track& t);

struct LibraryInfo {
  std::string Name{kLibraryName};
  std::string Version{kLibraryVersion};

  static constexpr auto wireFields() {
    using namespace qx::wire;
    return std::make_tuple(field("name", &LibraryInfo::Name), field("version", &LibraryInfo::Version));
  }
};

struct BatchContext {
  LibraryInfo Library;

  static constexpr auto wireFields() { return std::make_tuple(wire::field("library", &BatchContext::Library)); }
};

// One request body. Events are kept as records: encoding is deterministic, so
// each is written exactly as it was encoded (and measured) when queued.
struct Batch {
  std::string MessageId;
  Time SentAt;
  std::vector<Track> Messages;
  BatchContext Context;

  static constexpr auto wireFields() {
    using namespace qx::wire;
    using B = Batch;
    return std::make_tuple(field("messageId", &B::MessageId), field("sentAt", &B::SentAt),
                           field("batch", &B::Messages), field("context", &B::Context));
  }
};

}  // namespace qx::analytics
