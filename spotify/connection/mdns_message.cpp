#include "spotify/connection/mdns_message.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "utility/text.h"

namespace orvik::spotify {
namespace {

using enum MdnsRecord;

enum DnsType : uint16_t { kTypeA = 1, kTypePtr = 12, kTypeTxt = 16, kTypeSrv = 33 };
constexpr uint16_t kClassInternet = 1;
constexpr uint16_t kUnicastResponseBit = 0x8000;
constexpr uint16_t kAuthoritativeResponse = 0x8400;
constexpr size_t kHeaderSize = 12;
constexpr uint8_t kPointerBits = 0xC0;
constexpr int kMaxPointers = 8;

using DnsName = std::vector<std::string_view>;

DnsName ServicesName() { return {"_services", "_dns-sd", "_udp", "local"}; }
DnsName ServiceName() { return {"_spotify-connect", "_tcp", "local"}; }
DnsName InstanceName(std::string_view name) { return {name, "_spotify-connect", "_tcp", "local"}; }
DnsName HostName(std::string_view name) { return {name, "local"}; }

bool SameName(const DnsName& a, const DnsName& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), EqualsIgnoringCase);
}

// Leaves `reader` behind the name, or behind its first pointer.
std::optional<DnsName> ReadName(ByteReader& reader, ByteView datagram) {
  DnsName name;
  ByteReader jumped(datagram);
  ByteReader* at = &reader;
  for (int pointers = 0; pointers <= kMaxPointers && at->ok();) {
    const uint8_t length = at->U8();
    if (length == 0) return at->ok() ? std::optional(name) : std::nullopt;
    if (length < kPointerBits) {
      name.push_back(AsText(at->Take(length)));
      continue;
    }
    const size_t offset = (length & ~kPointerBits) << 8 | at->U8();
    if (!at->ok()) break;
    at = &(jumped = ByteReader(datagram));
    jumped.Skip(offset);
    ++pointers;
  }
  return std::nullopt;
}

std::optional<MdnsRecord> Match(const DnsName& asked, uint16_t type, std::string_view name) {
  if (type == kTypeSrv && SameName(asked, InstanceName(name))) return kSrv;
  if (type == kTypePtr && SameName(asked, ServiceName())) return kServicePtr;
  if (type == kTypeA && SameName(asked, HostName(name))) return kA;
  if ((type == kTypePtr || type == kTypeTxt) && SameName(asked, ServicesName())) return kServicesPtr;
  return std::nullopt;
}

// Adds what the querier would ask for next.
void AddAdditionals(MdnsResponse& response) {
  const auto answered = [&response](MdnsRecord record) {
    return std::find(response.answers.begin(), response.answers.end(), record) != response.answers.end();
  };
  const auto add_if = [&](bool wanted, MdnsRecord record) {
    if (wanted && !answered(record)) response.additionals.push_back(record);
  };
  const bool pointer_answered = answered(kServicesPtr) || answered(kServicePtr);
  add_if(pointer_answered, kServicePtr);
  add_if(pointer_answered, kSrv);
  add_if(pointer_answered || answered(kSrv), kTxt);
  add_if(pointer_answered || answered(kSrv), kA);
}

// Appends records to a packet and compresses their names against each other.
class RecordWriter {
 public:
  RecordWriter(ByteWriter& out, const MdnsService& service, const SpSocketAddress& address)
      : out_(out), service_(service), address_(address) {}

  void Write(MdnsRecord record) {
    switch (record) {
      case kServicesPtr:
        return WriteRecord(ServicesName(), kTypePtr, [this] { mdns_write_name(ServiceName()); });
      case kServicePtr:
        return WriteRecord(ServiceName(), kTypePtr, [this] { mdns_write_name(InstanceName(service_.name)); });
      case kSrv:
        return WriteRecord(InstanceName(service_.name), kTypeSrv, [this] { WriteSrvData(); });
      case kTxt:
        return WriteRecord(InstanceName(service_.name), kTypeTxt, [this] { WriteTxtData(); });
      case kA:
        return WriteRecord(HostName(service_.name), kTypeA, [this] { WriteAddress(); });
    }
  }

 private:
  // A name, or the end of one, that later names can point to.
  struct WrittenName {
    DnsName name;
    size_t offset;
  };

  template <typename WriteData>
  void WriteRecord(const DnsName& owner, DnsType type, WriteData write_data) {
    mdns_write_name(owner);
    out_.Big<uint16_t>(type);
    out_.Big<uint16_t>(kClassInternet);
    out_.Big<uint32_t>(service_.ttl_s);
    const MutableByteView length = out_.Reserve(sizeof(uint16_t));
    const size_t start = out_.size();
    write_data();
    if (out_.ok()) StoreBig<uint16_t>(length.data(), out_.size() - start);
  }

  void mdns_write_name(DnsName name) {
    for (; !name.empty(); name.erase(name.begin())) {
      for (const WrittenName& written : written_) {
        if (written.name == name) return out_.Big<uint16_t>(kPointerBits << 8 | written.offset);
      }
      written_.push_back({name, out_.size()});
      WriteString(name.front());
    }
    out_.U8(0);
  }

  void WriteString(std::string_view text) {
    out_.U8(text.size());
    out_.Put(text);
  }

  void WriteSrvData() {
    out_.Big<uint16_t>(0);  // Priority.
    out_.Big<uint16_t>(0);  // Weight.
    out_.Big<uint16_t>(service_.port);
    mdns_write_name(HostName(service_.name));
  }

  void WriteTxtData() {
    WriteString("CPath=" + service_.cpath);
    WriteString("VERSION=1.0");
    WriteString("Stack=SP");
  }

  void WriteAddress() {
    out_.Big<uint32_t>(address_.kind == kSpSocketIpv4 ? LoadBig<uint32_t>(address_.address.data())
                                                      : UINT32_MAX);
  }

  ByteWriter& out_;
  const MdnsService& service_;
  const SpSocketAddress& address_;
  std::vector<WrittenName> written_;
};

}  // namespace

MdnsResponse AnswerMdnsQuery(ByteView datagram, std::string_view name) {
  MdnsResponse response;
  ByteReader reader(datagram);
  ByteReader header(reader.Take(kHeaderSize));
  header.Skip(sizeof(uint16_t));  // The id.
  if (header.Big<uint16_t>() != 0) return response;

  for (unsigned count = header.Big<uint16_t>(); count > 0 && !response.answers.full(); --count) {
    const auto asked = ReadName(reader, datagram);
    const auto type = reader.Big<uint16_t>();
    const auto question_class = reader.Big<uint16_t>();
    if (!asked || !reader.ok()) break;
    if (question_class & kUnicastResponseBit) response.unicast = true;
    if (const auto record = Match(*asked, type, name)) response.answers.push_back(*record);
  }
  AddAdditionals(response);
  return response;
}

MdnsResponse MdnsResponseFor(const MdnsRecords& answers) {
  MdnsResponse response{.answers = answers};
  AddAdditionals(response);
  return response;
}

MdnsResponse MdnsAnnouncement() {
  MdnsRecords answers;
  answers.push_back(kServicesPtr);
  answers.push_back(kServicePtr);
  return MdnsResponseFor(answers);
}

ByteView WriteMdnsResponse(const MdnsResponse& response, const MdnsService& service,
                           const SpSocketAddress& interface_address, MutableByteView buffer) {
  ByteWriter out(buffer);
  ByteWriter header(out.Reserve(kHeaderSize));
  RecordWriter records(out, service, interface_address);
  size_t size = out.size();
  const auto write_section = [&](const MdnsRecords& section) {
    uint16_t count = 0;
    for (const MdnsRecord record : section) {
      records.Write(record);
      if (!out.ok()) break;
      size = out.size();
      ++count;
    }
    return count;
  };

  header.Big<uint16_t>(0);  // The id.
  header.Big<uint16_t>(kAuthoritativeResponse);
  header.Big<uint16_t>(0);  // Questions.
  header.Big<uint16_t>(write_section(response.answers));
  header.Big<uint16_t>(0);  // Authorities.
  header.Big<uint16_t>(write_section(response.additionals));
  return buffer.first(size);
}

}  // namespace orvik::spotify
