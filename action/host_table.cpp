#include "action/host_table.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "action/lines.h"
#include "action/network_tools.h"
#include "action/tool_output.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/file.h"

namespace orvik {
namespace {

constexpr char kFileName[] = "/smb_name_properties.txt";
constexpr std::chrono::minutes kRefreshPeriod(10);
// After this many failures in its ten seconds, a name is not asked for again until they are over.
constexpr int kFailuresBeforeCaching = 5;

struct Dialect {
  const char* protocol;
  ProtocolRange range;
};
constexpr Dialect kDialects[] = {{kProtocolSMB1, {"NT1", "NT1"}}, {kProtocolSMB2, {"SMB2", "SMB3"}}};

void LogHosts(DebugLog::Level level, const char* action, const SMBNamePropertiesMap& hosts) {
  for (const auto& [name, host] : hosts) {
    DebugLog::Output(level, "%s: name: %s ip_addr: %s protocol: %s\n", action, name.c_str(),
                     host.ip_addr.c_str(), host.protocol.c_str());
  }
}

}  // namespace

void HostTable::LoadNamePropertiesMap(const std::string& rwdata_dir) {
  rwdata_dir_ = rwdata_dir;
  const auto text = ReadFile(rwdata_dir_ + kFileName);
  // Until the first host is known there is no table: that is how every device starts.
  if (!text && errno == ENOENT) return;
  if (!OVK_EXPECT_AS(text.has_value(), "infile.is_open()")) return;
  smb_name_properties_map_ = ParseHostFile(*text);
  LogHosts(DebugLog::INFO, "LoadNamePropertiesMap", smb_name_properties_map_);
}

void HostTable::WriteNamePropertiesMap() const {
  mkdir(rwdata_dir_.c_str(), 0755);
  const std::string text = FormatHostFile(smb_name_properties_map_);
  if (OVK_EXPECT(ReplaceFile(rwdata_dir_ + kFileName, AsBytes(text), 0644))) {
    LogHosts(DebugLog::VERBOSE, "WriteNamePropertiesMap", smb_name_properties_map_);
  }
}

std::optional<std::string> HostTable::ProcessNMBLookup(const std::string& name,
                                                       NameChanges* refresh_changes) {
  std::optional<std::string> answer;
  if (const auto known = smb_name_properties_map_.find(name);
      known != smb_name_properties_map_.end() && !known->second.ip_addr.empty()) {
    answer = known->second.ip_addr;
    if (!known->second.stale) {
      DebugLog::Output(DebugLog::VERBOSE, "IP Address: %s -> %s (cached)\n", name.c_str(), answer->c_str());
      return answer;
    }
  }

  if (NMBLookupFailure* failure = nmb_lookup_failure_map_.Find(name);
      failure && failure->count >= kFailuresBeforeCaching) {
    ++failure->reused;
    return answer;
  }

  const bool is_address = IsStringIpAddress(name);
  const auto address = is_address ? name : Query(name);
  if (address) {
    answer = address;
    SMBNameProperties& host = smb_name_properties_map_[name];
    host.last_lookup = machine_.Now();
    host.stale = false;
    if (std::exchange(host.ip_addr, *address) != *address) {
      if (refresh_changes && !is_address) refresh_changes->push_back({name, *address});
      WriteNamePropertiesMap();
    }
  }
  DebugLog::Output(DebugLog::INFO, "NetBIOS name %s: %s: '%s' -> '%s'\n",
                   refresh_changes ? "Refresh" : "Resolve", address ? "Success" : "Fail", name.c_str(),
                   answer.value_or("Unknown").c_str());
  return answer;
}

std::optional<std::string> HostTable::Query(const std::string& name) {
  auto address = IsToolArgument(name) ? ParseNameQuery(machine_.RunCommand({"nmblookup", name}).output, name)
                                      : std::nullopt;
  if (!address && ++nmb_lookup_failure_map_.Add(name, {}, machine_.Now()).count == kFailuresBeforeCaching) {
    DebugLog::Output(DebugLog::INFO, "Caching NetBIOS name lookup failure: %s\n", name.c_str());
  }
  return address;
}

ActionResult HostTable::ListShares(const ShareListRequest& request) {
  ActionResult result;
  for (const Dialect& dialect : kDialects) {
    result = ProcessSMBShareList(machine_, request, dialect.range);
    if (result.status == ActionStatus::kSuccess) {
      SMBNameProperties& host = smb_name_properties_map_[request.name];
      host.protocol = dialect.protocol;
      host.stale = true;
      WriteNamePropertiesMap();
    }
    if (result.status != ActionStatus::kNegotiationFailed) break;
  }
  return result;
}

std::string HostTable::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, host] : smb_name_properties_map_) names.push_back(name);
  return Join(names, ':');
}

ActionResult HostTable::Property(const std::string& name, const std::string& key) const {
  const auto it = smb_name_properties_map_.find(name);
  if (!OVK_EXPECT(it != smb_name_properties_map_.end())) return {};
  if (!OVK_EXPECT(key == "protocol" || key == "ip_address")) {
    DebugLog::Output(DebugLog::ERROR, "SMBNameProperty: Unknown key: %s\n", key.c_str());
    return {};
  }
  return {ActionStatus::kSuccess, key == "protocol" ? it->second.protocol : it->second.ip_addr};
}

ActionStatus HostTable::Remove(const std::string& name) {
  if (!OVK_EXPECT(smb_name_properties_map_.erase(name) == 1)) return ActionStatus::kFailure;
  DebugLog::Output(DebugLog::INFO, "SMBNameRemove: Erased: %s\n", name.c_str());
  WriteNamePropertiesMap();
  return ActionStatus::kSuccess;
}

HostTable::NameChanges HostTable::Refresh() {
  NameChanges changes;
  for (auto& [name, host] : smb_name_properties_map_) {
    if (machine_.Now() - host.last_lookup <= kRefreshPeriod) continue;
    host.stale = true;
    ProcessNMBLookup(name, &changes);
    host.last_lookup = machine_.Now();
  }
  return changes;
}

void HostTable::ExpireFailures() {
  nmb_lookup_failure_map_.Expire(
      machine_.Now(), [](const std::string& name, const NMBLookupFailure& failure) {
        if (failure.count != kFailuresBeforeCaching) return;
        DebugLog::Output(DebugLog::INFO, "Expired cached NetBIOS name lookup failure: %s (reused %d times)\n",
                         name.c_str(), failure.reused);
      });
}

}  // namespace orvik
