/*
 * Checks the limits and the event handling around UPnP subscriptions: places per address,
 * timeouts, callback addresses and, above all, how waiting events are merged. A property set goes
 * into PendingEvent through Fold with its sequence number, Take hands out what waits as one set,
 * and Told or Untold then settles whether it arrived. The values are held in a SharedTexts that
 * several PendingEvents can use, so it is made before them and has to outlive them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/upnp/address_places.h"
#include "sources/upnp/event_deliveries.h"
#include "sources/upnp/event_subscriptions.h"
#include "sources/upnp/pending_event.h"
#include "sources/upnp/property_set_reader.h"
#include "sources/upnp/shared_texts.h"

namespace orvik::upnp {
namespace {

TEST(AddressPlacesTest, HoldsWithinBothCapsAndTakesBackWhatIsGiven) {
  // Three places in all, two for one address.
  AddressPlaces places(3, 2);
  EXPECT_TRUE(places.Take("a"));
  EXPECT_TRUE(places.Take("a"));
  EXPECT_FALSE(places.Take("a"));  // its address's cap
  EXPECT_TRUE(places.Take("b"));
  EXPECT_FALSE(places.Take("c"));  // the cap in all
  EXPECT_EQ(places.held(), 3u);

  places.Give("a");
  EXPECT_EQ(places.HeldBy("a"), 1u);
  // The place that "a" gave back goes to another address, which brings the total to three again.
  EXPECT_TRUE(places.Take("c"));
  places.Give("nobody");  // holds nothing to give
  EXPECT_EQ(places.held(), 3u);
}

TEST(SubscriptionTimeoutTest, ReadsSecondsAndNothingElse) {
  using std::chrono::seconds;
  // No timeout and a timeout of zero are kept apart: Second-0 reads as zero seconds, while
  // infinite, trailing letters and a number too large all give nullopt.
  const struct {
    std::string_view header;
    std::optional<seconds> timeout;
  } kCases[] = {
      {"Second-1800", seconds(1800)},
      {"Second-0", seconds(0)},
      {"Second-infinite", std::nullopt},
      {"Second-", std::nullopt},
      {"Second-18x", std::nullopt},
      {"1800", std::nullopt},
      {"", std::nullopt},
      {"Second-99999999999", std::nullopt},
  };
  for (const auto& [header, timeout] : kCases) EXPECT_EQ(SubscriptionTimeout(header), timeout) << header;
}

// A GENA property set with these variables, LastChange as rygel writes it.
std::string PropertySet(std::initializer_list<std::pair<std::string_view, std::string_view>> variables) {
  std::string body = "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
  for (const auto& [name, value] : variables) {
    // The value is escaped because LastChange is itself XML carried as text; unescaped, its
    // elements would become part of the property set.
    body += "<e:property><" + std::string(name) + ">" + EscapeXml(value) + "</" + std::string(name) + ">";
    body += "</e:property>";
  }
  return body + "</e:propertyset>";
}

// The states go in as raw XML, so a caller can put several elements, or unknown ones, inside the
// instance.
std::string LastChange(std::string_view states) {
  return "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">" +
         std::string(states) + "</InstanceID></Event>";
}

TEST(PendingEventTest, HoldsTheLatestOfEachStateVariableAndTellsItOnce) {
  SharedTexts texts;
  PendingEvent pending(texts);
  EXPECT_TRUE(pending.empty());
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Mute val=\"0\" channel=\"Master\"/>"
                                                          "<Volume val=\"100\" channel=\"Master\"/>")}}),
                   0));
  // Each volume replaces the one before it on channel Master, so of 100 and then 1 to 50 only the
  // final 50 is left.
  for (uint32_t volume = 1; volume <= 50; ++volume) {
    const std::string state = "<Volume val=\"" + std::to_string(volume) + "\" channel=\"Master\"/>";
    ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", LastChange(state)}}), volume));
  }
  // Another channel is another value: 7 on LF must not displace the 50 on Master.
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Volume val=\"7\" channel=\"LF\"/>")}}), 51));
  EXPECT_FALSE(pending.empty());

  // The mute, and of the volume only its last value on each channel.
  EXPECT_EQ(pending.Take(),
            PropertySet({{"LastChange", LastChange("<Mute val=\"0\" channel=\"Master\"/>"
                                                   "<Volume val=\"7\" channel=\"LF\"/>"
                                                   "<Volume val=\"50\" channel=\"Master\"/>")}}));
  // Take leaves nothing waiting, even before Told or Untold is called.
  EXPECT_TRUE(pending.empty());
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Mute val=\"1\" channel=\"Master\"/>")}}), 52));
  EXPECT_EQ(pending.Take(),
            PropertySet({{"LastChange", LastChange("<Mute val=\"1\" channel=\"Master\"/>")}}));
}

TEST(PendingEventTest, FoldsInsideLastChangeOnlyTheStateVariablesOfTheFirst) {
  SharedTexts texts;
  PendingEvent pending(texts);
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Mute val=\"0\" channel=\"Master\"/>"
                                                          "<Volume val=\"100\" channel=\"Master\"/>")}}),
                   0));
  pending.Take();
  pending.Told();
  std::string forged;
  // Names that the first LastChange did not have. Folding must drop them, or the held state would
  // grow with every new name.
  for (int i = 0; i < 100; ++i) forged += "<Forged" + std::to_string(i) + " val=\"1\"/>";
  ASSERT_TRUE(pending.Fold(
      PropertySet({{"LastChange", LastChange(forged + "<Volume val=\"30\" channel=\"LF\"/>")}}), 1));
  // The volume on LF passes although the first LastChange had it only on Master: the name has to
  // be known, not the channel.
  EXPECT_EQ(pending.Take(), PropertySet({{"LastChange", LastChange("<Volume val=\"30\" channel=\"LF\"/>")}}));
  pending.Told();
  // An event of nothing but unknown names is still accepted as a property set; it just leaves
  // nothing to tell.
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", LastChange(forged)}}), 2));
  EXPECT_TRUE(pending.empty());
}

TEST(PendingEventTest, AnEventThatComesLateUndoesNoLaterValue) {
  SharedTexts texts;
  PendingEvent pending(texts);
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", LastChange("<Volume val=\"20\" channel=\"Master\"/>")},
                                        {"CurrentConnectionIDs", "1"}}),
                           5));
  ASSERT_TRUE(pending.Take().size());
  // Sent before the one above, it arrives after it has been told: only what it alone says is news.
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", LastChange("<Volume val=\"10\" channel=\"Master\"/>"
                                                                  "<Mute val=\"1\" channel=\"Master\"/>")},
                                        {"CurrentConnectionIDs", "0"}}),
                           4));
  // Volume 10 and connection 0 carry number 4 and lose to number 5, though that one was already
  // taken. The mute has no newer value, so it is told.
  EXPECT_EQ(pending.Take(),
            PropertySet({{"LastChange", LastChange("<Mute val=\"1\" channel=\"Master\"/>")}}));
}

TEST(PendingEventTest, PlainVariablesAndUnreadableLastChangesAreToldAsTheyCame) {
  SharedTexts texts;
  PendingEvent pending(texts);
  ASSERT_TRUE(pending.Fold(PropertySet({{"SinkProtocolInfo", "http-get:*:audio/mpeg:*"},
                                        {"CurrentConnectionIDs", "0"},
                                        {"LastChange", LastChange("<Mute val=\"0\" channel=\"Master\"/>")}}),
                           0));
  // A plain variable has no inner parts to merge, so "0,1" takes the place of "0" whole.
  ASSERT_TRUE(pending.Fold(PropertySet({{"CurrentConnectionIDs", "0,1"}}), 1));
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Mute val=\"1\" channel=\"Master\"/>")}}), 2));
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", "<Event><unclosed"}}), 3));  // in place of what waited
  EXPECT_EQ(pending.Take(), PropertySet({{"CurrentConnectionIDs", "0,1"},
                                         {"LastChange", "<Event><unclosed"},
                                         {"SinkProtocolInfo", "http-get:*:audio/mpeg:*"}}));
}

TEST(PendingEventTest, OfTwoLastChangesInOneSetTheLaterIsTold) {
  SharedTexts texts;
  PendingEvent pending(texts);
  const std::string muted = LastChange("<Mute val=\"1\" channel=\"Master\"/>");
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Mute val=\"0\" channel=\"Master\"/>")}}), 0));
  pending.Take();
  pending.Told();
  // Both values carry number 1, so their place in the set decides. The reverse order below shows
  // that a readable value replaces an unreadable one just the same.
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", muted}, {"LastChange", "<Event><unclosed"}}), 1));
  EXPECT_EQ(pending.Take(), PropertySet({{"LastChange", "<Event><unclosed"}}));
  pending.Told();
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", "<Event><unclosed"}, {"LastChange", muted}}), 2));
  EXPECT_EQ(pending.Take(), PropertySet({{"LastChange", muted}}));
}

TEST(PendingEventTest, AFailedEventsValuesGoWithTheNextUnlessNewerOnesCame) {
  SharedTexts texts;
  PendingEvent pending(texts);
  ASSERT_TRUE(pending.Fold(PropertySet({{"LastChange", LastChange("<Volume val=\"20\" channel=\"Master\"/>"
                                                                  "<Mute val=\"0\" channel=\"Master\"/>")}}),
                           1));
  ASSERT_TRUE(pending.Take().size());
  // While the event is on its way the volume moves on; then the event fails.
  ASSERT_TRUE(
      pending.Fold(PropertySet({{"LastChange", LastChange("<Volume val=\"21\" channel=\"Master\"/>")}}), 2));
  // Untold puts back what the failed event held: mute 0 returns, but volume 20 stays out because
  // 21 came meanwhile.
  pending.Untold();
  EXPECT_EQ(pending.Take(),
            PropertySet({{"LastChange", LastChange("<Mute val=\"0\" channel=\"Master\"/>"
                                                   "<Volume val=\"21\" channel=\"Master\"/>")}}));
  pending.Told();
  EXPECT_TRUE(pending.empty());
  // What has been told is not told again when a later event fails.
  ASSERT_TRUE(pending.Fold(PropertySet({{"CurrentConnectionIDs", "1"}}), 3));
  ASSERT_TRUE(pending.Take().size());
  // Only the connection IDs were on their way. Mute and volume were settled by Told above and must
  // not come back.
  pending.Untold();
  EXPECT_EQ(pending.Take(), PropertySet({{"CurrentConnectionIDs", "1"}}));
}

TEST(PendingEventTest, SubscribersWaitingForTheSameValueShareOneCopyUntilItIsTold) {
  SharedTexts texts;
  const std::string didl(60000, 'x');
  const std::string set =
      PropertySet({{"LastChange", LastChange("<CurrentTrackMetaData val=\"" + didl + "\"/>")}});
  // A hundred copies of one empty PendingEvent, all using the same SharedTexts.
  std::vector<PendingEvent> subscribers(100, PendingEvent(texts));
  for (auto& pending : subscribers) ASSERT_TRUE(pending.Fold(set, 1));
  EXPECT_EQ(texts.size(), 1u);
  // One copy of 60,000 bytes with a little room for markup; a copy for each subscriber would take
  // about 6,000,000.
  EXPECT_LT(texts.bytes(), didl.size() + 100);
  for (auto& pending : subscribers) {
    ASSERT_FALSE(pending.Take().empty());
    // Until this call Untold could still bring the value back. Once the last subscriber has been
    // told, nothing holds the text.
    pending.Told();
  }
  EXPECT_EQ(texts.bytes(), 0u);
}

TEST(SharedTextsTest, KeepsEachDistinctTextOnceForAsLongAsItIsHeld) {
  SharedTexts texts;
  SharedTexts::Text first = texts.Share("abc");
  SharedTexts::Text again = texts.Share("abc");
  const SharedTexts::Text other = texts.Share("de");
  EXPECT_EQ(first, again);
  EXPECT_EQ(texts.Find("abc"), first);
  // Two texts of 3 + 2 bytes: sharing "abc" twice counts it once.
  EXPECT_EQ((std::pair{texts.size(), texts.bytes()}), (std::pair{size_t{2}, uint64_t{5}}));
  // One handle to "abc" is left, so the text must stay.
  first.reset();
  EXPECT_EQ(texts.Find("abc"), again);
  again.reset();
  // The last handle is gone and the entry with it, which leaves one text of 2 bytes.
  EXPECT_EQ(texts.Find("abc"), nullptr);
  EXPECT_EQ((std::pair{texts.size(), texts.bytes()}), (std::pair{size_t{1}, uint64_t{2}}));
  EXPECT_NE(texts.Share("abc"), nullptr);
}

TEST(PendingEventTest, WhatIsNoPropertySetIsRefused) {
  SharedTexts texts;
  PendingEvent pending(texts);
  // The third body is cut off inside its opening tag. A refused body must also leave nothing half
  // folded, which the check after the loop covers.
  for (const std::string_view body : {"", "<html/>", "<e:propertyset", "not xml at all"}) {
    EXPECT_FALSE(pending.Fold(body, 0)) << body;
  }
  EXPECT_TRUE(pending.empty());
}

TEST(PropertySetReaderTest, ReadsAPropertySetWhateverPiecesItComesIn) {
  const std::string set = PropertySet(
      {{"LastChange", LastChange("<CurrentTrackMetaData val=\"&lt;DIDL-Lite&gt;&amp;\xc3\xa9\"/>")},
       {"CurrentConnectionIDs", "0"}});
  // Once whole and once byte by byte. Single bytes split tags, entities and the two-byte
  // character, so the reader has to carry its state from one Add to the next.
  for (const size_t piece : {set.size(), size_t{1}}) {
    PropertySetReader reader;
    for (size_t at = 0; at < set.size(); at += piece) reader.Add(std::string_view(set).substr(at, piece));
    SharedTexts texts;
    PendingEvent pending(texts);
    ASSERT_TRUE(pending.Fold(reader.Finish(), 0)) << piece;
    EXPECT_EQ(pending.Take(), set) << piece;
  }
  PropertySetReader cut;
  // Without the final bracket the set never closes, and Finish must fail instead of returning what
  // it has read so far.
  for (const char c : std::string_view(set).substr(0, set.size() - 1)) cut.Add({&c, 1});
  EXPECT_FALSE(cut.Finish());
}

TEST(CallbackUrlsTest, TakesTheHttpAddressesInOrder) {
  using Urls = std::vector<std::string>;
  // Each address needs both of its angle brackets, while the space between two is optional. Other
  // schemes are passed over without ending the list: the http address behind an https and an ftp
  // one is still found.
  const struct {
    std::string_view header;
    Urls urls;
  } kCases[] = {
      {"<http://10.0.0.5:4004/event>", {"http://10.0.0.5:4004/event"}},
      {"<http://a/1> <http://b/2>", {"http://a/1", "http://b/2"}},
      {"<https://a/><ftp://b/><http://c/>", {"http://c/"}},
      {"<http://a/", {}},
      {"http://a/", {}},
      {"", {}},
  };
  for (const auto& [header, urls] : kCases) EXPECT_EQ(CallbackUrls(header), urls) << header;
}

TEST(CallbackUrlsTest, KeepsOnlyAddressesThatTheContextReaches) {
  std::vector<std::string> asked;
  // Takes the place of the context's own check and notes each address it is asked about, so the
  // test sees which ones got that far.
  const auto on_the_link = [&asked](GInetSocketAddress* callback) {
    // The string is newly allocated and GPtr takes it over; the address it is made from stays
    // owned by the callback.
    const GPtr<gchar> host(g_inet_address_to_string(g_inet_socket_address_get_address(callback)));
    asked.push_back(std::string(host.get()) + ":" + std::to_string(g_inet_socket_address_get_port(callback)));
    return std::string_view(host.get()).starts_with("10.0.0.");
  };
  // Of these six the host name drops out before the check, so five are asked about and two are
  // kept.
  const std::vector<std::string> urls = {
      "http://10.0.0.5:4004/event", "http://127.0.0.1:41000/", "http://example.com/event",
      "http://203.0.113.9/event",   "http://10.0.0.6/event",   "http://[fe80::1]:80/",
  };
  EXPECT_EQ(ReachableCallbacks(urls, on_the_link),
            (std::vector<std::string>{"http://10.0.0.5:4004/event", "http://10.0.0.6/event"}));
  // A name is never looked up.
  EXPECT_EQ(asked, (std::vector<std::string>{"10.0.0.5:4004", "127.0.0.1:41000", "203.0.113.9:80",
                                             "10.0.0.6:80", "fe80::1:80"}));
}

}  // namespace
}  // namespace orvik::upnp
