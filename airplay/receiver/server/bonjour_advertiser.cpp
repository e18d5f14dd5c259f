#include "airplay/receiver/server/bonjour_advertiser.h"

#include <utility>

#include "airplay/receiver/log_categories.h"

namespace airplay {
namespace {

using orvik::dns_sd::Error;

constexpr uint64_t kRetryPeriodMs = 11113;
constexpr std::chrono::seconds kRestartPause{2};

}  // namespace

BonjourAdvertiser::BonjourAdvertiser(SerialQueueRef queue, Describer describeAirPlay, Describer describeRAOP)
    : queue_(std::move(queue)),
      advertisements_{{{kAirPlayBonjourServiceType, std::move(describeAirPlay), {}},
                       {kRAOPBonjourServiceType, std::move(describeRAOP), {}}}} {}

BonjourAdvertiser::~BonjourAdvertiser() {
  Stop();
  // A registration may have posted its news while it was being withdrawn.
  queue_->Sync([] {});
}

void BonjourAdvertiser::Start(int port) {
  queue_->Sync([this, port] {
    port_ = port;
    UpdateBonjour();
  });
}

void BonjourAdvertiser::Stop() {
  queue_->Sync([this] {
    port_.reset();
    StopBonjour("stop");
  });
}

void BonjourAdvertiser::Update() {
  queue_->Async([this] { UpdateBonjour(); });
}

void BonjourAdvertiser::Restart() {
  queue_->Async([this] {
    if (!advertisements_.front().registration.IsRegistered()) return;
    StopBonjour("restart");
    restartTimer_ = queue_->After(kRestartPause, [this] {
      restartTimer_.Cancel();
      UpdateBonjour();
    });
  });
}

void BonjourAdvertiser::UpdateBonjour() {
  if (!port_) return StopBonjour("disable");
  if (restartTimer_) return;
  if (startTicks_ == 0) startTicks_ = UpTicks();

  OSStatus firstError = kNoErr;
  for (Advertisement& advertisement : advertisements_) {
    const OSStatus err = Publish(advertisement);
    if (!firstError) firstError = err;
  }
  if (!firstError) {
    retryTimer_.Cancel();
  } else if (!retryTimer_) {
    ScheduleRetry(firstError);
  }
}

void BonjourAdvertiser::StopBonjour(const char* reason) {
  retryTimer_.Cancel();
  restartTimer_.Cancel();
  startTicks_ = 0;
  for (Advertisement& advertisement : advertisements_) {
    if (!advertisement.registration.IsRegistered()) continue;
    advertisement.registration.Withdraw();
    AP_LOG(gServerLog, kLogLevelNotice, "Deregistered Bonjour %s for %s\n", advertisement.type, reason);
  }
}

void BonjourAdvertiser::ScheduleRetry(OSStatus err) {
  const uint64_t elapsedMs = UpTicksToMilliseconds(UpTicks() - startTicks_);
  const uint64_t delayMs = elapsedMs < kRetryPeriodMs ? kRetryPeriodMs - elapsedMs : 1;
  AP_LOG(gServerLog, kLogLevelNotice, "### Bonjour failed, retrying in %llu ms: %#m\n", delayMs, err);
  retryTimer_ = queue_->After(std::chrono::milliseconds(delayMs), [this] {
    AP_LOG(gServerLog, kLogLevelNotice, "Retrying Bonjour after failure\n");
    retryTimer_.Cancel();
    startTicks_ = 0;
    UpdateBonjour();
  });
}

OSStatus BonjourAdvertiser::Publish(Advertisement& advertisement) {
  const bool isAirPlay = &advertisement == &advertisements_.front();
  orvik::dns_sd::Service service = {.type = advertisement.type, .port = static_cast<uint16_t>(*port_)};
  AP_RETURN_IF_ERROR(advertisement.describe(service));

  orvik::dns_sd::Registration& registration = advertisement.registration;
  if (registration.IsRegistered()) {
    if (registration.UpdateTxt(service.txt) == Error::kNone) {
      AP_LOG(gServerLog, kLogLevelNotice, "Updated Bonjour TXT for %s\n", advertisement.type);
      return kNoErr;
    }
    if (isAirPlay) {
      AP_LOG(gServerLog, kLogLevelNotice,
             "Bonjour TXT update failed for %s, deregistering so we can force a re-register %s\n",
             advertisement.type, service.name);
    }
    registration.Withdraw();
  }

  if (isAirPlay) {
    AP_LOG(gServerLog, kLogLevelNotice, "Registering Bonjour %s port %d\n", advertisement.type, service.port);
  } else {
    AP_LOG(gServerLog, kLogLevelNotice, "Registering Bonjour %s.%s port %u\n", service.name,
           advertisement.type, service.port);
  }
  const auto handOver = [this, &advertisement](Error error, const std::string& name) {
    queue_->Async([this, &advertisement, error, name] { HandleRegistration(advertisement, error, name); });
  };
  return static_cast<OSStatus>(registration.Register(std::move(service), handOver));
}

void BonjourAdvertiser::HandleRegistration(Advertisement& advertisement, Error error,
                                           const std::string& name) {
  if (error == Error::kNone) {
    AP_LOG(gServerLog, kLogLevelNotice, "Registered Bonjour %s.%s%s\n", name, advertisement.type, "local.");
  } else if (error == Error::kServiceNotRunning) {
    AP_LOG(gServerLog, kLogLevelNotice, "### Bonjour server crashed for %s\n", advertisement.type);
    advertisement.registration.Withdraw();
    UpdateBonjour();
  } else {
    AP_LOG(gServerLog, kLogLevelNotice, "### Bonjour registration error for %s: %#m\n", advertisement.type,
           error);
  }
}

}  // namespace airplay
