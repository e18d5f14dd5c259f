#include "airplay/support/pairing/protocol.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

PairingMethod MethodOf(PairingSessionType type) {
  switch (type) {
    case kPairingSessionType_AddPairingClient:
    case kPairingSessionType_AddPairingServer:
      return kTLVMethod_AddPairing;
    case kPairingSessionType_RemovePairingClient:
    case kPairingSessionType_RemovePairingServer:
      return kTLVMethod_RemovePairing;
    default:
      return kTLVMethod_ListPairings;
  }
}

// A refusal is part of a completed exchange.
OSStatus AppendResult(const PairingExchange& exchange, const Dictionary& peer, OSStatus result) {
  if (result == kNoErr) return kNoErr;
  AP_LOG(exchange.log(), kLogLevelNotice, "### AdminPairing server failed for %##@: %#m\n", peer, result);
  return AppendItems(exchange.reply, {{kTLVType_Error, PairingErrorFromStatus(result)}});
}

OSStatus AnswerAdd(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  Bytes identifier, key;
  uint64_t permissions = 0;
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(exchange.input, kTLVType_Identifier, identifier));
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(exchange.input, kTLVType_PublicKey, key));
  AP_RETURN_IF_ERROR(ReadInteger(exchange.input, kTLVType_Permissions, permissions));
  if (permissions > UINT32_MAX) return kRangeErr;

  const Dictionary peer = MakePeerRecord(AsText(identifier), key, permissions);
  if (key.size() != sizeof(PublicKey)) return AppendResult(exchange, peer, kSizeErr);
  return AppendResult(exchange, peer,
                      session.addPairingHandler
                          ? session.addPairingHandler(peer)
                          : _PairingSessionSavePeerKeychain(session, AsText(identifier), key, permissions));
}

OSStatus AnswerRemove(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  Bytes identifier;
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(exchange.input, kTLVType_Identifier, identifier));
  const Dictionary peer{{kPairingKey_Identifier, AsText(identifier)}};
  return AppendResult(exchange, peer,
                      session.removePairingHandler ? session.removePairingHandler(peer)
                                                   : PairingSessionDeletePeer(session, AsText(identifier)));
}

OSStatus AnswerList(const PairingExchange& exchange) {
  PairingSession& session = exchange.session;
  OSStatus status = kNoErr;
  const auto peers = session.listPairingsHandler ? session.listPairingsHandler(&status)
                                                 : PairingSessionCopyPeers(session, &status);
  AP_RETURN_IF_ERROR(status);
  if (peers) return AppendPeerList(exchange.reply, *peers);
  exchange.reply.clear();
  return kNoErr;
}

OSStatus AppendProperty(const PairingExchange& exchange, PairingItemType type, const char* property) {
  OSStatus status = kNoErr;
  const Dictionary& properties = exchange.session.properties;
  PairingItem item{type};
  if (type == kTLVType_Permissions) {
    item.value = static_cast<uint64_t>(CFDictionaryGetInt64(properties, property, &status));
  } else {
    item.value = CFDictionaryGetOrCopyBytes(properties, property, &status);
  }
  return status != kNoErr ? status : AppendItems(exchange.reply, {item});
}

OSStatus SendRequest(const PairingExchange& exchange) {
  if (!exchange.input.empty()) return kParamErr;
  const PairingMethod method = MethodOf(exchange.session.type);
  AP_RETURN_IF_ERROR(AppendItems(exchange.reply, {{kTLVType_State, kM1}, {kTLVType_Method, method}}));
  if (method != kTLVMethod_ListPairings)
    AP_RETURN_IF_ERROR(AppendProperty(exchange, kTLVType_Identifier, "controllerIdentifier"));
  if (method == kTLVMethod_AddPairing) {
    AP_RETURN_IF_ERROR(AppendProperty(exchange, kTLVType_PublicKey, "controllerPK"));
    AP_RETURN_IF_ERROR(AppendProperty(exchange, kTLVType_Permissions, "permissions"));
  }
  exchange.session.run.state = kM2;
  TraceStep(exchange, "AdminPairing client M1 -- request");
  return kNoErr;
}

OSStatus TakeResponse(const PairingExchange& exchange) {
  TraceStep(exchange, "AdminPairing client M2 -- response");
  if (exchange.input.empty()) return kNotFoundErr;  // Silence is not success: the state item must be there.
  AP_RETURN_IF_ERROR(CheckErrorItem(exchange, "AdminPairing client M2"));
  if (MethodOf(exchange.session.type) == kTLVMethod_ListPairings) {
    Array peers;
    AP_RETURN_IF_ERROR(ParsePeerList(exchange.input, peers));
    exchange.session.properties.Set("pairings", std::move(peers));
  }
  return Finish(exchange, kPairShortDone, "AdminPairing client done");
}

}  // namespace

OSStatus AdminServerExchange(const PairingExchange& exchange) {
  if (exchange.session.run.state != kM1) return BadState(exchange, "AdminPairing server");
  uint8_t method = 0;
  if (ReadByte(exchange.input, kTLVType_Method, method) != kNoErr ||
      method != MethodOf(exchange.session.type))
    return kParamErr;
  AP_RETURN_IF_ERROR(AppendItems(exchange.reply, {{kTLVType_State, kM2}}));
  AP_RETURN_IF_ERROR(method == kTLVMethod_AddPairing      ? AnswerAdd(exchange)
                     : method == kTLVMethod_RemovePairing ? AnswerRemove(exchange)
                                                          : AnswerList(exchange));
  TraceStep(exchange, "AdminPairing server M2 -- response");
  return Finish(exchange, kPairShortDone, "AdminPairing server done");
}

OSStatus AdminClientExchange(const PairingExchange& exchange) {
  switch (exchange.session.run.state) {
    case kM1:
      return SendRequest(exchange);
    case kM2:
      return TakeResponse(exchange);
    default:
      return BadState(exchange, "AdminPairing client");
  }
}

}  // namespace airplay
