// Any text as a tool's output, as the host file, and as a password.

#include "action/host_file.h"
#include "action/mount_data.h"
#include "action/tool_output.h"
#include "utility/bytes.h"
#include "utility/expect.h"

using namespace orvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(AsText({data, size}));
  ParseNameQuery(text, "MEDIA");
  ParseNodeStatus(text);
  ParseMacAddress(text);
  ParseShareListing(text, "Disk");

  const std::string hosts = FormatHostFile(ParseHostFile(text));
  OVK_ASSERT(FormatHostFile(ParseHostFile(hosts)) == hosts);
  OVK_ASSERT(HidePasswords(*BuildMountData({.username = "ann", .password = text})) ==
             "iocharset=utf8,user=ann,pass=");
  return 0;
}
