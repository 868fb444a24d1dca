#pragma once

// The version of the in-process VU and IOP lifters. It enters every key that covers lifted output, so
// a new value makes all such cached output stale: change it whenever the lifters' output may change.
namespace verdax::release {
inline constexpr char kVuProducerIdentity[] = "e9ea3c058fc769cf1c92365acecd74bd17a209c91aa8c3454b64e9bff3d2d783";
}  // namespace verdax::release
