// A misbehaving HTTP peer on 127.0.0.1 for fault-injection tests: it accepts
// every connection, reads one request, and then answers in one of the broken
// ways a real peer can, so tests can show that each ends in one clear error
// and never in a hang or a crash.
//
//   fakes::FaultPeer peer(fakes::FaultMode::Silent);
//   ... point a client at peer.url() with a short time-out ...
#pragma once

#include <memory>
#include <string>

namespace qx::fakes {

enum class FaultMode {
  Silent,             // reads the request, never answers
  StallAfterHeaders,  // sends a 200 status and headers promising a body, then nothing
  ResetMidBody,       // sends part of the promised body, then resets the connection
  ServerErrorHtml,    // a 502 with an HTML page
  Garbage,            // bytes that are not HTTP at all, with terminal escapes among them
  Huge,               // a 200 whose body (no length given) goes on until the client hangs up
  DeepNesting,        // a 200 whose body is the given deeply nested document
  ControlText,        // the given status and body: an answer whose texts hold C1 controls
};

const char* FaultModeName(FaultMode mode);

class FaultPeer {
 public:
  // body: the document DeepNesting and ControlText send, status the status
  // line of ControlText ("400 Bad Request"); both ignored by the other modes.
  explicit FaultPeer(FaultMode mode, std::string body = "", std::string status = "200 OK");
  ~FaultPeer();  // ends every held connection and waits for its threads
  FaultPeer(const FaultPeer&) = delete;
  FaultPeer& operator=(const FaultPeer&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"
  // Requests read so far.
  size_t requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// n opening brackets then n closing ones: JSON nested n levels deep.
std::string DeepJson(size_t n);

}  // namespace qx::fakes
