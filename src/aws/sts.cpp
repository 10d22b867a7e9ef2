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
  // A document that parses but is no caller identity (a captive proxy's HTML
  // page answered with 200, say) is as much a failed lookup as a cut one.
  const pugi::xml_node identity = loadXml(doc, answer)
                                      ? doc.child("GetCallerIdentityResponse").child("GetCallerIdentityResult")
                                      : pugi::xml_node();
  if (!identity) return fail("SerializationError: failed decoding Query response");
  return std::string(identity.child_value("Account"));
}

}  // namespace qx::aws
