#pragma once

#include <memory>
#include <string>

namespace quarn {

// The source of the app link's certificate chain and enciphered private key.
class ICertKeyStore {
 public:
  virtual ~ICertKeyStore() = default;
  // Reads the store afresh. On failure `out` stays as it is.
  virtual bool load(std::string* out) = 0;
};

// The store as a file: the configured one, or without one the first of three default places.
class CertKeyStore : public ICertKeyStore {
 public:
  // Set before the services start.
  static inline std::string customCertificateFile;

  bool load(std::string* out) override;
};

std::shared_ptr<ICertKeyStore> getCertKeyStoreInstance();

}  // namespace quarn
