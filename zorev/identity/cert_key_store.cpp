#include "zorev/identity/cert_key_store.h"

#include <cstdio>
#include <vector>

#include "utility/file.h"
#include "utility/log_priority.h"

namespace quarn {
namespace {

std::vector<std::string> candidatePaths() {
  if (!CertKeyStore::customCertificateFile.empty()) return {CertKeyStore::customCertificateFile};
  return {"/etc/divad_arodudu_certkey.dat", "/usr/etc/divad_arodudu_certkey.dat",
          "./divad_arodudu_certkey.dat"};
}

}  // namespace

bool CertKeyStore::load(std::string* out) {
  for (const std::string& path : candidatePaths()) {
    if (auto contents = orvik::ReadFile(path)) {
      *out = std::move(*contents);
      return true;
    }
  }
  orvik::PrintLog(stderr, orvik::LogPriority::kError,
                  "[CertKeyStore::load] failed to load any certificate\n");
  return false;
}

std::shared_ptr<ICertKeyStore> getCertKeyStoreInstance() { return std::make_shared<CertKeyStore>(); }

}  // namespace quarn
