// The wire trace: with QUORVEX_DEBUG=api in the environment, every HTTP
// exchange the program makes is written to standard error as one block
// (method, address, request headers and body, status, response headers and
// body, time taken), so an operator can see what a misbehaving service was
// sent and what it answered. Any other value, or none, turns it off.
//
// A block never shows a secret: credentials headers, a password in the
// address, the values of JSON members and XML elements whose names mark them
// as secret, and whatever the layer sending the request marked (its
// TraceMarks, or the marks of its JSON-RPC method) are hidden, and so is
// every later copy of a value once it was seen in such a place or handed to
// traceSecret (in any JSON spelling as well).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"
#include "http/http.h"

namespace qx::http {

// A body longer than this is cut in the trace, with a note of its size.
inline constexpr size_t kTraceBodyLimit = size_t{64} << 10;

// True when QUORVEX_DEBUG is exactly "api". The environment is read once.
bool traceEnabled();

// Writes the block of one finished exchange to standard error when the trace
// is on (nothing otherwise). Every path that completes an exchange calls it.
void traceExchange(const Request& request, const Result<Response>& result, std::chrono::nanoseconds took);

// The block traceExchange writes, whether or not the trace is on. Secrets
// found in this exchange are remembered and hidden in later blocks too.
std::string formatExchange(const Request& request, const Result<Response>& result, std::chrono::nanoseconds took,
                           size_t bodyLimit = kTraceBodyLimit);

// A value no later block may show (a layer above may know secrets the
// exchange itself does not mark). Values shorter than four bytes are ignored:
// hiding every copy of them would hide ordinary text.
void traceSecret(std::string_view value);

// JSON-RPC calls of method are traced with marks, as if their requests
// carried them (for a client that sends through a shared JSON-RPC client).
void traceMarksForMethod(std::string method, TraceMarks marks);

// True when a header, member or element name marks its value as secret:
// it holds, in any letter case and ignoring "-", "_" and blanks, one of
// password, passwd, pwd, secret, token, ciphertext, plaintext, privatekey.
bool secretName(std::string_view name);

}  // namespace qx::http
