#include "aws/sts.h"

#include <pugixml.hpp>

#include "aws/protocols.h"

namespace qx::aws {

Result<std::string> STS::callerAccount() const {
  auto body = callQuery(session_, "sts", "GetCallerIdentity", "2011-06-15");
  if (!body) return std::unexpected(body.error());
  pugi::xml_document doc;
  if (!doc.load_buffer(body->data(), body->size()))
    return fail("SerializationError: failed decoding Query response");
  return std::string(doc.child("GetCallerIdentityResponse").child("GetCallerIdentityResult").child_value("Account"));
}

}  // namespace qx::aws
