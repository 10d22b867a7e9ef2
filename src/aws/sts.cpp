#include "aws/sts.h"

#include "aws/protocols.h"
#include "aws/xml.h"

namespace qx::aws {

Result<std::string> STS::callerAccount(std::optional<std::chrono::milliseconds> budget) const {
  auto body = callQuery(session_, "sts", "GetCallerIdentity", "2011-06-15", {}, budget);
  if (!body) return std::unexpected(body.error());
  return callerAccountOf(*body);
}

Result<std::string> callerAccountOf(std::string_view answer) {
  pugi::xml_document doc;
  if (!loadXml(doc, answer)) return fail("SerializationError: failed decoding Query response");
  return std::string(doc.child("GetCallerIdentityResponse").child("GetCallerIdentityResult").child_value("Account"));
}

}  // namespace qx::aws
