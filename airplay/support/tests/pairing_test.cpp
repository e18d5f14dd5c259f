/*
 * Tests pairing with both ends in one process, and the encoding and stores beneath it. A Side owns
 * the keychain, clock and shared state of one end and makes sessions on them; Converse carries
 * messages between two sessions until the client is done, and KeyOf shows whether both reached the
 * same secret. The clocks are plain numbers, so expiry and throttling need no waiting.
 */
#include <gtest/gtest.h>

#include "airplay/support/pairing/pairing_message.h"
#include "airplay/support/pairing/pairing_session.h"
#include "airplay/support/pairing/shared_state.h"
#include "airplay/support/pairing/tlv16.h"
#include "airplay/support/store/key_store.h"
#include "airplay/support/tests/literals.h"
#include "airplay/support/tests/temporary_directory.h"
#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

TEST(TLV, FragmentsAndJoins) {
  // A fragment holds up to 255 bytes behind a type and a length byte. So 256 bytes become 255 + 1
  // with two heads, 260 in all, while 510 fill two fragments exactly and add no empty third. An
  // empty value still takes its head of 2.
  for (const auto& [size, encoded] : {std::pair(0u, 2u), {255u, 257u}, {256u, 260u}, {510u, 514u}}) {
    TLV8Buffer buffer;
    Bytes value;
    TLV8BufferAppend(buffer, 1, Bytes(size, 9));
    EXPECT_EQ(buffer.data.bufferLen, encoded);
    EXPECT_EQ(TLV8CopyCoalesced(buffer.data.Contents(), 1, value), kNoErr);
    EXPECT_EQ(value, Bytes(size, 9));
  }
  ByteView value;
  // A type without a length byte counts as no item at all, but a length of 5 with two bytes left
  // is an error of its own.
  EXPECT_EQ(TLV8Get(Hex("06"), 6, value), kNotFoundErr);
  EXPECT_EQ(TLV8Get(Hex("06050102"), 6, value), kUnderrunErr);
  // The low byte comes first and the sign is extended from the width given: 7F FF is 0xFF7F, which
  // is -129 in 16 bits.
  EXPECT_EQ(TLV8GetSInt64(Hex("01027FFF"), 1), -129);
  DataBuffer wide;
  DataBuffer_AppendTLV16(wide, false, 0x0102, AsBytes("ab"));
  // Type and length take two bytes each, low byte first: 0x0102 is written 02 01, and the length 2
  // as 02 00.
  EXPECT_EQ(ToBytes(wide.Contents()), Hex("020102006162"));
}

// A controller or an accessory with a keychain of its own.
struct Side {
  // The shared state points at this object's keychain and its clock captures this, so a Side must
  // stay where it was made.
  Side() { shared.keychain = &keychain; }

  // Sessions of one side get the same shared state, which is how a later session can find what an
  // earlier one left in the resume cache.
  PairingSessionRef Session(PairingSessionType type, PairingFlags flags = 0, PairingDelegate delegate = {}) {
    auto session = PairingSessionCreate(std::move(delegate), type);
    PairingSessionSetSharedState(*session, shared);
    PairingSessionSetFlags(*session, flags);
    PairingSessionSetSetupCode(*session, "1234");
    return session;
  }

  TemporaryDirectory directory;
  // Declared after the directory, so the keychain is gone before its directory is.
  Keychain keychain{directory.path};
  uint64_t now = 1;
  PairingSharedState shared{[this] { return now; }};
};

// Passes messages to and fro, and returns the first failure.
OSStatus Converse(const PairingSessionRef& client, const PairingSessionRef& server, int* rounds = nullptr) {
  Bytes message;
  // The client opens with an empty message, and one buffer serves as input and output throughout.
  // Only the client's done ends the loop. A round is counted when the server has replied, so
  // client, server, client makes one. Any status but kNoErr is returned, kAsyncNoErr included.
  for (bool done = false;; rounds ? ++*rounds : 0) {
    AP_RETURN_IF_ERROR(PairingSessionExchange(*client, message, message, done));
    if (done) return kNoErr;
    AP_RETURN_IF_ERROR(PairingSessionExchange(*server, message, message, done));
  }
}

Bytes KeyOf(const PairingSessionRef& session) {
  Bytes key(32);
  // Both ends use the same salt and info, so equal keys mean equal secrets.
  EXPECT_EQ(PairingSessionDeriveKey(*session, "salt", "info", key), kNoErr);
  return key;
}

class Pairing : public testing::Test {
 protected:
  // Pairs the two sides once, so that the tests start with each end's keychain knowing the other.
  void SetUp() override {
    ASSERT_EQ(Converse(controller_.Session(kPairingSessionType_SetupClient),
                       accessory_.Session(kPairingSessionType_SetupServer)),
              kNoErr);
  }

  Side controller_;
  Side accessory_;
};

TEST_F(Pairing, SetupTravelsInFragments) {
  const auto client = controller_.Session(kPairingSessionType_SetupClient);
  const auto server = accessory_.Session(kPairingSessionType_SetupServer);
  PairingSessionSetMTU(*client, 100);
  PairingSessionSetMTU(*server, 100);
  int rounds = 0;
  EXPECT_EQ(Converse(client, server, &rounds), kNoErr);
  // Guards against a limit that is ignored: the exchange would still succeed, but in fewer rounds.
  EXPECT_GT(rounds, 10);
  EXPECT_EQ(KeyOf(client), KeyOf(server));
}

TEST_F(Pairing, AWrongCodePromptsTheControllerAndThrottlesTheAccessory) {
  std::vector<std::pair<PairingFlags, int32_t>> prompts;
  const auto prompt = [&](PairingFlags flags, int32_t delay) {
    prompts.emplace_back(flags, delay);
    return kNoErr;
  };
  const auto client =
      controller_.Session(kPairingSessionType_SetupClient, 0, {.promptForSetupCode_f = prompt});
  const auto server = accessory_.Session(kPairingSessionType_SetupServer);
  PairingSessionSetSetupCode(*client, "9999");
  // The same two sessions run twice. The wrong code first brings a prompt marked incorrect, with
  // -1 for no delay. The accessory's clock stands still, so the next try falls within the first
  // wait and brings a throttle prompt with a delay of 1.
  EXPECT_EQ(Converse(client, server), kAsyncNoErr);
  EXPECT_EQ(Converse(client, server), kAsyncNoErr);
  EXPECT_EQ(prompts, (decltype(prompts){{kPairingFlag_Incorrect, -1}, {kPairingFlag_Throttle, 1}}));
}

TEST_F(Pairing, AResumeIdWorksOnceAndExpires) {
  const auto verify = controller_.Session(kPairingSessionType_VerifyClient, kPairingFlag_Resume);
  ASSERT_EQ(Converse(verify, accessory_.Session(kPairingSessionType_VerifyServer, kPairingFlag_Resume)),
            kNoErr);
  uint64_t id = 0;
  PairingSessionGetResumeInfo(*verify, id);
  // Resumes with the current id and then stores the one that replaces it, since an id is used up
  // by resuming. Returns the number of rounds.
  const auto roundsToResume = [&] {
    const auto client = controller_.Session(kPairingSessionType_ResumeClient);
    const auto server = accessory_.Session(kPairingSessionType_ResumeServer);
    PairingSessionSetResumeInfo(*client, id, AsBytes("hello"));
    int rounds = 0;
    EXPECT_EQ(Converse(client, server, &rounds), kNoErr);
    EXPECT_EQ(KeyOf(client), KeyOf(server));
    PairingSessionGetResumeInfo(*client, id);
    return rounds;
  };
  const uint64_t first = id;
  EXPECT_EQ(roundsToResume(), 1);
  PairingResumeState entry;
  EXPECT_EQ(accessory_.shared.resumeCache.Find(first, accessory_.now, entry), kNotFoundErr);
  // After 48 hours the newer id has expired too. The session must still succeed with matching
  // keys, but takes two rounds in place of one.
  accessory_.now += SecondsToUpTicks(48 * 3600);
  EXPECT_EQ(roundsToResume(), 2);
}

TEST_F(Pairing, OnlyAnAdministratorPassesARequiredACL) {
  const auto verify = [&] {
    const auto server = accessory_.Session(kPairingSessionType_VerifyServer);
    PairingSessionSetACL(*server, Dictionary{{"any right", true}});
    return Converse(controller_.Session(kPairingSessionType_VerifyClient), server);
  };
  // Setup alone did not give the controller the permission that an ACL calls for.
  EXPECT_EQ(verify(), kPermissionErr);

  const auto add = controller_.Session(kPairingSessionType_AddPairingClient);
  std::string identifier;
  PublicKey key{};
  PairingSessionCopyIdentity(*add, false, &identifier, &key, nullptr);
  PairingSessionSetProperty(*add, "controllerIdentifier", identifier);
  PairingSessionSetProperty(*add, "controllerPK", Value::Data(key));
  // The controller adds its own identifier and key again, now with permissions, and the same
  // verification passes afterwards.
  PairingSessionSetProperty(*add, "permissions", 1);
  EXPECT_EQ(Converse(add, accessory_.Session(kPairingSessionType_AddPairingServer)), kNoErr);
  EXPECT_EQ(verify(), kNoErr);

  const auto list = controller_.Session(kPairingSessionType_ListPairingsClient);
  EXPECT_EQ(Converse(list, accessory_.Session(kPairingSessionType_ListPairingsServer)), kNoErr);
  // One record, so adding a known identifier changed its entry and did not make a second.
  EXPECT_TRUE(PairingSessionCopyProperty(*list, "pairings") ==
              Value(Array(1, MakePeerRecord(identifier, key, 1))));
}

TEST_F(Pairing, AnEmptyReplyIsNoSuccess) {
  Bytes message;
  bool done = false;
  const auto list = controller_.Session(kPairingSessionType_ListPairingsClient);
  PairingSessionExchange(*list, {}, message, done);
  // The first call produced the request, so this empty input stands for the reply. Taking it as
  // success would report a list that never came.
  EXPECT_NE(PairingSessionExchange(*list, {}, message, done), kNoErr);

  const auto verify = controller_.Session(kPairingSessionType_VerifyClient);
  PairingSessionExchange(*verify, {}, message, done);
  PairingSessionExchange(*accessory_.Session(kPairingSessionType_VerifyServer), message, message, done);
  ASSERT_EQ(PairingSessionExchange(*verify, message, message, done), kNoErr);
  // The client has sent its last message and needs the server's word that it was accepted. Silence
  // must not pass for that.
  EXPECT_NE(PairingSessionExchange(*verify, {}, message, done), kNoErr);
}

TEST(PairingSession, RefusesAnOverlongMessageInOnePiece) {
  Side accessory;
  Bytes message = Hex("000100 060101");
  // Pads a short beginning to two bytes over the limit. It arrives in a single call, so the size
  // has to be checked there and not just when fragments are joined.
  message.resize(kMaxPairingMessage + 2, 0x80);
  bool done = false;
  EXPECT_EQ(
      PairingSessionExchange(*accessory.Session(kPairingSessionType_SetupServer), message, message, done),
      kSizeErr);
}

TEST(Throttle, DoublesUpToThreeHours) {
  PairingThrottle throttle;
  uint64_t now = 0;
  // Time moves on by exactly the wait just given, so each pass starts at the first moment that
  // must be admitted, and one tick later must be refused. The waits run 1, 2, 4 up to 8192, then
  // 16384 is cut to 10800 and the loop ends.
  for (uint64_t expected = 1, wait = 0; wait < 10800; expected *= 2, now += SecondsToUpTicks(wait)) {
    ASSERT_EQ(throttle.Admit(now, wait), kNoErr);
    ASSERT_EQ(throttle.Admit(now + 1, wait), kBackoffErr);
    ASSERT_EQ(wait, std::min<uint64_t>(expected, 10800));
  }
}

TEST(Keychain, UpdateLeavesOtherTypesAloneAndSurvivesARestart) {
  const TemporaryDirectory directory;
  const auto item = [](int type) {
    return Dictionary{{kSecAttrAccount, "a"}, {kSecAttrService, "s"}, {kSecAttrType, type}};
  };
  Keychain keychain(directory.path);
  EXPECT_EQ(keychain.Add(item(1)), kNoErr);
  EXPECT_EQ(keychain.Add(item(2)), kNoErr);
  // Account, service and type together make an item, so type 2 fits beside type 1 but not beside
  // itself.
  EXPECT_EQ(keychain.Add(item(2)), errSecDuplicateItem);
  keychain.Update(item(2), {{"rights", 1}});
  Value found;
  // A second keychain on the same directory has only the files to go by, so the update must have
  // reached the disk already.
  Keychain(directory.path).CopyMatching({{"rights", 1}}, found);
  EXPECT_EQ(CFDictionaryGetInt64(found, kSecAttrType), 2);
}

// The fixture is both the platform and the server of its store, so a test can choose the result of
// saving in saveStatus_ and find in told_ which properties were reported.
class KeyStore : public testing::Test, SharedKeyStorePlatform, SharedKeyStoreServer {
 protected:
  static constexpr auto kGroup = kSharedKeyStoreAccessGroup_HomeKit;

  KeyStore() { store_.SetPlatform(this); }

  std::optional<Bytes> LoadKeyStore() override { return std::nullopt; }
  OSStatus SaveKeyStore(const Bytes&) override { return saveStatus_; }
  SharedKeyStoreServer* DefaultServer() override { return this; }
  uint64_t KeyStoreDeviceID() override { return 0xA1; }
  bool KeyStoreHasOwnData() override { return false; }
  void KeyStoreSetProperty(std::string_view name, const Value& value) override { told_.Set(name, value); }

  SharedKeyStore store_;
  OSStatus saveStatus_ = kNoErr;
  Dictionary told_;
};

TEST_F(KeyStore, MakesAnIdentityOnlyWhenAllowed) {
  std::string identifier;
  // There is no saved store to load, so an identity has to be created, and without leave to do so
  // the call fails. The one created is named after the device ID, 0xA1.
  EXPECT_EQ(store_.CopyIdentity(nullptr, false, &identifier, nullptr, nullptr), kSharedKeyStore_Failed);
  EXPECT_EQ(store_.CopyIdentity(nullptr, true, &identifier, nullptr, nullptr), kSharedKeyStore_OK);
  EXPECT_EQ(identifier, "00:00:00:00:00:A1");
}

TEST_F(KeyStore, ReportsWhatItCannotKeep) {
  EXPECT_EQ(store_.SavePeer(nullptr, kGroup, std::string(65, 'x'), {}, 0), kSharedKeyStore_BadArgument);
  saveStatus_ = ENOSPC;
  // A failed save is reported, yet the peer stays in memory and is found by the next call.
  EXPECT_EQ(store_.SavePeer(nullptr, kGroup, "phone", {}, 0), kSharedKeyStore_Failed);
  EXPECT_EQ(store_.FindPeer(nullptr, kGroup, "phone", nullptr, nullptr), kSharedKeyStore_OK);
  EXPECT_EQ(store_.RemovePeer(nullptr, kGroup, "phone"), kSharedKeyStore_Failed);
  // Asking again must not turn the failure into success while the store still cannot be saved.
  EXPECT_EQ(store_.RemovePeer(nullptr, kGroup, "phone"), kSharedKeyStore_Failed);
}

TEST_F(KeyStore, TurningAccessControlOffForgetsPeersAndPassword) {
  store_.SetAccessControlEnabled(nullptr, true);
  store_.SavePeer(nullptr, kGroup, "phone", {}, 1);
  store_.SetAccessControlEnabled(nullptr, false);
  EXPECT_TRUE(store_.CopyPeers(nullptr, kGroup).empty());
  // Compares the whole dictionary, so no other property may have been reported. The earlier true
  // for accessControlEnabled was overwritten under the same name.
  EXPECT_TRUE(told_ == (Dictionary{{"Password", ""}, {"accessControlEnabled", false}}));
}

}  // namespace

}  // namespace airplay
