#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zorev/framework/service.h"

namespace quarn {

// Owns the services, routes their messages and starts and finishes them. Make it with std::make_shared.
//
// Register every service before the first one starts. After that all operations are safe from any thread: the
// main thread, the debug console and the speaker service all come here.
class ServiceManager : public IServiceManager, public std::enable_shared_from_this<ServiceManager> {
 public:
  ServiceManager();
  ~ServiceManager() override;

  // The first service of a name stays.
  void registerService(const std::shared_ptr<Service>& service);

  void startAll() override;
  bool start(const std::string& name) override;
  void finishAll() override;
  void finishAllOthers(const std::string& name) override;

  std::string dump(const std::string& service, const std::string& target);
  std::string debug(const std::string& service, const std::string& target,
                    const std::vector<std::string>& params);

 private:
  class Sender;

  const std::shared_ptr<Sender> sender_;
};

}  // namespace quarn
