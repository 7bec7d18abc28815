/*
 * Lets hot folder settings be serialized and cloned as a complete HFConfig, which the cast in
 * CopyAsHFConfig depends on.
 */
#include "jobs/hf_config.h"

#include "core/serialization_impl.h"

namespace Velbrook {
namespace Queue {

HFConfig::HFConfig() : SerializationHelper::Mixin<HFConfig>("Queue_HFConfig") {}

HFConfig::~HFConfig() = default;

FileWatcher::Config* HFConfig::Clone() const { return new HFConfig(*this); }

} // namespace Queue
} // namespace Velbrook

VELBROOK_SERIALIZATION_INSTANTIATE(Velbrook::Queue::HFConfig)
