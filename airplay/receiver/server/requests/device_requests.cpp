// "/info" and "/configure": what the zone is, and how a home sets it up.

#include <utility>

#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/device_description.h"
#include "airplay/receiver/server/requests/handlers.h"
#include "airplay/receiver/wire/content_types.h"
#include "airplay/receiver/wire/server_info_json.h"
#include "airplay/support/store/shared_key_store.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/value/conversions.h"
#include "utility/text.h"

namespace airplay {
namespace {

constexpr size_t kMaxPasswordSize = 255;

// The status is for the sender. The error is for the log, and it also stops further settings and
// the answer.
struct Outcome {
  HTTPStatus status = kHTTPStatus_OK;
  OSStatus err = kNoErr;
};

Outcome Saved(OSStatus err) { return {err ? kHTTPStatus_InternalServerError : kHTTPStatus_OK, err}; }

Outcome SetAccessControl(AirPlayReceiverServer& server, const Value& value) {
  OSStatus err = kNoErr;
  // Any number but zero turns access control on. A value that can't be read as a number leaves the
  // setting untouched.
  const bool enabled = CFGetInt64(value, &err) != 0;
  if (!err && SharedKeyStoreSetAccessControlEnabled(&server, enabled)) err = kWriteErr;
  return {err ? kHTTPStatus_BadRequest : kHTTPStatus_OK, err};
}

Outcome SetName(AirPlayReceiverServer& server, const Value& value) {
  if (!value.As<std::string>()) return {kHTTPStatus_BadRequest, kTypeErr};
  const OSStatus err = AirPlayReceiverServerSetProperty(server, "name", value);
  // The service is restarted for a new name, and only after the name was stored. The other
  // settings make do with the update at the end of ApplyConfiguration.
  if (!err) server.bonjour.Restart();
  return Saved(err);
}

Outcome SetPassword(AirPlayReceiverServer& server, const Value& value) {
  const auto* password = value.As<std::string>();
  // Up to 255 bytes pass and 256 are refused. An empty string passes too, and CheckPassword takes
  // an empty password to mean that none is needed.
  if (!password || password->size() > kMaxPasswordSize) return {kHTTPStatus_BadRequest, kParamErr};
  return Saved(AirPlayReceiverServerSetProperty(server, "Password", value));
}

Outcome SetAccessLevel(AirPlayReceiverServer& server, const Value& value) {
  OSStatus err = kNoErr;
  // The range check keeps the cast from cutting off a larger number. It does not test whether the
  // level is a known one; CheckAccessLevel refuses those it doesn't know.
  const auto level =
      static_cast<SharedKeyStoreAccessControlLevel>(CFGetInt64Ranged(value, INT32_MIN, INT32_MAX, &err));
  if (err) return {kHTTPStatus_BadRequest, err};
  return Saved(SharedKeyStoreSetAccessControlLevel(&server, level) ? kWriteErr : kNoErr);
}

// In this order, because turning access control off clears the password and the level.
constexpr std::pair<const char*, Outcome (*)(AirPlayReceiverServer&, const Value&)> kSettings[] = {
    {"Enable_HK_Access_Control", SetAccessControl},
    {"Device_Name", SetName},
    {"Password", SetPassword},
    {"Access_Control_Level", SetAccessLevel},
};

Outcome ApplyConfiguration(Request& request) {
  OSStatus err = kNoErr;
  const std::optional<Dictionary> given = request.BodyDictionary(&err);
  if (!given) return {kHTTPStatus_BadRequest, err};
  const Value* configuration = given->Find("ConfigurationDictionary");
  // Without a configuration nothing is changed and there is no error, so the request simply reads
  // the current settings.
  if (!configuration) return {};
  if (!configuration->As<Dictionary>()) return {kHTTPStatus_BadRequest, kTypeErr};

  Outcome outcome;
  for (const auto& [key, apply] : kSettings) {
    const Value* value = DictionaryView(configuration).Find(key);
    // After the first failure the remaining settings are skipped, but those already applied stay.
    // If the name is stored and the password is too long, the new name is kept and the sender gets
    // 400.
    if (value && !outcome.err) outcome = apply(request.server, *value);
  }
  // Runs after a failure too, since earlier settings may already have changed what the records
  // say.
  request.server.bonjour.Update();
  return outcome;
}

Outcome AnswerConfiguration(Request& request) {
  AirPlayReceiverServer& server = request.server;
  const std::optional<Value> name = AirPlayReceiverServerCopyProperty(server, "name").value;
  // The name is the one entry that must be there. The others are left out or have a value of their
  // own.
  if (!ValueView(name).As<std::string>()) return {kHTTPStatus_InternalServerError, kInternalErr};

  Dictionary answer = {{"Device_Name", *name}};
  // A home app shows the password from this answer.
  if (std::string password = AirPlayReceiverServerCopyText(server, "Password"); !password.empty()) {
    answer.Set("Password", std::move(password));
  }
  answer.Set("Enable_HK_Access_Control", SharedKeyStoreIsAccessControlEnabled(&server));
  answer.Set("Access_Control_Level", SharedKeyStoreGetAccessControlLevel(&server));
  // A nonzero status means failure, in which case the answer goes out without the identifier and
  // the key.
  if (PairingIdentity identity; !AirPlayCopyHomeKitPairingIdentity(server, identity)) {
    answer.Set("Identifier", identity.identifier);
    answer.Set("PublicKey", Value::Data(identity.publicKey));
  }
  // The error stays kNoErr here, so a failing status from AnswerPlist is returned without the log
  // line in requestProcessConfigure.
  return {request.AnswerPlist(std::move(answer))};
}

HTTPStatus AirPlayReceiverMetricsSendJSON(Request& request, const Dictionary& info) {
  return request.Answer(kMIMEType_JSON, AsBytes(MakeServerInfoJSON(info)));
}

// Joins the names from the body's qualifier with those in the URL's query. A query of "a=1&b" adds
// "a" and "b": values are dropped, and a name without "=" is taken whole because find then returns
// npos. Duplicates are kept.
Array RequestedProperties(const Request& request, const Dictionary& body) {
  const Array* qualifier = ValueView(body.Find("qualifier")).As<Array>();
  Array requested = qualifier ? *qualifier : Array();
  for (const std::string_view variable : orvik::Split(URLParseComponents(request.header.URL()).query, '&')) {
    requested.emplace_back(variable.substr(0, variable.find('=')));
  }
  return requested;
}

}  // namespace

HTTPStatus requestProcessInfo(Request& request) {
  OSStatus err = kNoErr;
  const std::optional<Dictionary> body = request.BodyDictionary(&err);
  if (!body) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Get info failed: %#m, %#m\n", kHTTPStatus_BadRequest, err);
    return kHTTPStatus_BadRequest;
  }
  Dictionary info = AirPlayCopyServerInfo(request.server, RequestedProperties(request, *body));
  // The request's own content type picks the form of the answer, with a property list as the
  // default.
  if (strnicmp_prefix(request.ContentType(), kMIMEType_JSON) == 0) {
    return AirPlayReceiverMetricsSendJSON(request, info);
  }
  return request.AnswerPlist(std::move(info));
}

HTTPStatus requestProcessConfigure(Request& request) {
  Outcome outcome = ApplyConfiguration(request);
  // The answer is read back from the server after the changes, so it shows what is now in force
  // rather than what was sent.
  if (!outcome.err) outcome = AnswerConfiguration(request);
  if (outcome.err) {
    AP_LOG(gServerLog, kLogLevelWarning, "### Configure failed: %#m, %#m\n", outcome.status, outcome.err);
  }
  return outcome.status;
}

}  // namespace airplay
