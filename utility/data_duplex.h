#pragma once

#include <mutex>
#include <string>

#include "utility/data_source.h"

namespace orvik {

template <typename DataType>
class DataDuplex;

template <typename DataType>
class DataDuplexObserver : public DataSourceObserver<DataType> {
 public:
  // On the reader thread, once for each value that is waiting in `duplex`.
  virtual void NotifyData(DataDuplex<DataType>& duplex) = 0;

 private:
  // Only DataDuplex::SetObserver hands this observer to a source, so the source is that duplex.
  void NotifyData(DataSource<DataType>& source) final {
    NotifyData(static_cast<DataDuplex<DataType>&>(source));
  }
};

// One end of a two-way datagram channel: a DataSource for what arrives, and a socket to the peer's
// source that is connected on first use. Set the observer before Init, so that no value goes unannounced.
template <typename DataType>
class DataDuplex : private DataSource<DataType> {
  using Source = DataSource<DataType>;
  friend class DataDuplexObserver<DataType>;

 public:
  ~DataDuplex() { Term(); }

  bool Init(const std::string& source_path, const std::string& sink_path, int nice_increment) {
    {
      const std::lock_guard lock(sink_mutex_);
      sink_path_ = sink_path;
    }
    return Source::Init(source_path, nice_increment);
  }

  void Term() {
    Source::Term();
    const std::lock_guard lock(sink_mutex_);
    sink_.reset();
    sink_path_.clear();
  }

  void SetObserver(std::weak_ptr<DataDuplexObserver<DataType>> observer) { Source::SetObserver(observer); }
  using Source::IsInitialised;
  using Source::ReadTimed;

  // From any thread. Never waits: a value that the peer cannot take now is lost.
  bool Write(const DataType& value) {
    const std::lock_guard lock(sink_mutex_);
    if (sink_ && Send(value)) return true;
    // The peer may have bound its socket anew since the last write.
    sink_ = ConnectUnix(sink_path_, SOCK_DGRAM);
    return sink_ && Send(value);
  }

 private:
  bool Send(const DataType& value) const {
    return send(sink_.get(), &value, sizeof value, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof value;
  }

  std::mutex sink_mutex_;
  std::string sink_path_;
  UniqueFd sink_;
};

}  // namespace orvik
