#pragma once

#include <memory>

namespace orvik {

template <auto Release>
struct ReleaseWith {
  template <typename T>
  void operator()(T* object) const {
    Release(object);
  }
};

// Owns an object of a C library:  CPtr<DIR, closedir> directory(opendir(path));
template <typename T, auto Release>
using CPtr = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace orvik
